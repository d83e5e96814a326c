// SPDX-License-Identifier: Apache-2.0
// The JSON report: one object per file, in report order, holding what the
// technical and core CSV reports hold (numbers as numbers, one entry per
// stream) and what they cannot carry: figures from the indexes, the filler
// ranges, the build that wrote it. Members are only ever added, never
// renamed, so that scripts keep working.
#include "core/Core.h"

#include <cmath>

#include "core/Json_Writer.h"
#include "handler/Index_Figures.h"
#include "util/Four_CC.h"
#include "util/Text.h"

#ifndef KORVEL_BUILD_ID
#define KORVEL_BUILD_ID "unknown"
#endif

namespace korvel {

namespace {

std::string Entry(const std::vector<std::string>& entries, size_t i)
{
    return i < entries.size() ? entries[i] : std::string();
}

void Lines(Json_Writer& w, const std::string& text)
{
    w.Begin_Array();
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        w.String(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    w.End_Array();
}

// Bits per second over the stream's own duration (its length in Scale / Rate
// units), from the chunk sizes that the indexes give.
std::string Measured_Bit_Rate(const Stream_Header& h, const Stream_Totals& t)
{
    if (!t.Indexed || !h.Length || !h.Scale || !h.Rate) return {};
    const double seconds = double(h.Length) * double(h.Scale) / double(h.Rate);
    return Format_Fixed(std::floor(double(t.Bytes) * 8.0 / seconds + 0.5), 0);
}

const char* Kind_Name(Stream_Kind kind)
{
    switch (kind) {
    case Stream_Kind::Video: return "video";
    case Stream_Kind::Audio: return "audio";
    case Stream_Kind::Other: break;
    }
    return "other";
}

void Stream_Object(Json_Writer& w, size_t i, const Riff_Global& g, const Stream_Totals& totals,
                   const std::vector<std::string>& stored, const std::vector<std::string>& generated)
{
    const Stream_Header& h = *Avi_Of(g).Stream_Headers[i];
    const Stream_Cells c = Stream_Report_Cells(h, *Avi_Of(g).Stream_Formats[i]);
    w.Begin_Object();
    w.Key("index");
    w.Unsigned(i);
    w.Key("type");
    w.String(Id_Text(h.Type));
    w.Key("kind");
    w.String(Kind_Name(c.Kind));
    w.Key("format");
    w.String_Or_Null(c.Format);
    w.Key("codec_id");
    w.String_Or_Null(c.Codec_Id);
    if (c.Kind == Stream_Kind::Video) {
        w.Key("frame_rate");
        w.Number(c.Frame_Rate);
        w.Key("width");
        w.Number(c.Width);
        w.Key("height");
        w.Number(c.Height);
    } else if (c.Kind == Stream_Kind::Audio) {
        w.Key("channels");
        w.Number(c.Channels);
        w.Key("sample_rate");
        w.Number(c.Sample_Rate);
    }
    w.Key("bit_depth");
    w.Number(c.Bit_Depth);
    w.Key("bit_rate");
    w.Number(c.Bit_Rate);
    w.Key("measured_bit_rate");
    w.Number(Measured_Bit_Rate(h, totals));
    w.Key("length");
    w.Unsigned(h.Length);
    w.Key("chunk_count");
    w.Number(totals.Indexed ? Format_Unsigned(totals.Chunks) : std::string());
    w.Key("data_bytes");
    w.Number(totals.Indexed ? Format_Unsigned(totals.Bytes) : std::string());
    w.Key("md5_stored");
    w.String_Or_Null(Entry(stored, i));
    // Named by the algorithm of the digests computed: "sha256_generated".
    w.Key(std::string(Names_Of(g.Settings.Hash).Lower) + "_generated");
    w.String_Or_Null(Entry(generated, i));
    w.End_Object();
}

// The index count of the first video stream: the number of frames stored.
std::string Frame_Count(const Riff_Global& g, const std::vector<Stream_Totals>& totals)
{
    for (size_t i = 0; i < Avi_Of(g).Stream_Headers.size() && i < totals.size(); ++i)
        if (Avi_Of(g).Stream_Headers[i]->Type == Four_CC("vids"))
            return totals[i].Indexed ? Format_Unsigned(totals[i].Chunks) : std::string();
    return {};
}

void Technical_Members(Json_Writer& w, const Riff_Document& d, Riff_Global* g)
{
    // A file cut short shows what its headers tell.
    const bool parsed = (d.IsParsed || d.Read_Partly()) && g;
    const std::vector<Stream_Totals> totals = parsed ? Index_Totals(d) : std::vector<Stream_Totals>();
    w.Key("format");
    w.String_Or_Null(parsed ? d.Format : std::string());
    w.Key("open_dml");
    w.Bool(parsed && Avi_Of(*g).Dmlh_Seen);
    w.Key("duration");
    w.String_Or_Null(parsed ? d.Duration : std::string());
    const bool timed = parsed && Avi_Of(*g).Avih_Info;
    w.Key("duration_ms");
    w.Number(timed ? std::to_string(Duration_Milliseconds(*g)) : std::string());
    w.Key("frame_count");
    w.Number(parsed ? Frame_Count(*g, totals) : std::string());
    w.Key("header_total_frames");
    w.Number(timed ? Format_Unsigned(Avi_Of(*g).Avih_Info->Total_Frames) : std::string());

    w.Key("streams");
    w.Begin_Array();
    if (parsed) {
        const std::vector<std::string> stored = Stream_Entries(d.Get("MD5Stored"));
        const std::vector<std::string> generated = Stream_Entries(d.Get("MD5Generated"));
        for (size_t i = 0; i < Avi_Of(*g).Stream_Headers.size() && i < Avi_Of(*g).Stream_Formats.size(); ++i)
            Stream_Object(w, i, *g, totals[i], stored, generated);
    }
    w.End_Array();

    w.Key("unprocessed_chunks");
    w.Begin_Array();
    if (parsed)
        for (uint32_t id : g->Unprocessed_Ids) w.String(Id_Text(id));
    w.End_Array();

    w.Key("presence");
    w.Begin_Object();
    for (const char* name : Presence_Fields) {
        w.Key(name);
        if (parsed)
            w.Bool(!d.Get(name).empty());
        else
            w.Null();
    }
    w.End_Object();
}

void Filler_Members(Json_Writer& w, const Riff_Document& d)
{
    w.Key("fillers");
    w.Begin_Array();
    if (d.IsParsed)
        for (const Filler_Range& filler : Filler_Ranges(d)) {
            w.Begin_Object();
            w.Key("id");
            w.String(Id_Text(filler.Id));
            w.Key("offset");
            w.Unsigned(filler.Offset);
            w.Key("size");
            w.Unsigned(filler.Size);
            w.End_Object();
        }
    w.End_Array();
}

// One file's object, its first line not indented, the others by `indent` levels.
std::string File_Object(const Riff_Document& d, int indent)
{
    Riff_Global* g = d.Chunks ? &d.Chunks->Global() : nullptr;
    Json_Writer w(indent);
    w.Begin_Object();
    w.Key("file_name");
    w.String(d.Opened_File_Name());
    w.Key("file_size");
    w.Unsigned(g ? g->File_Size : 0);
    if (d.Settings.File_Digest) {
        // Only when asked for: "file_sha256".
        w.Key(std::string("file_") + Names_Of(d.Settings.Hash).Lower);
        w.String_Or_Null(d.File_Digest_Hex);
    }
    w.Key("parsed");
    w.Bool(d.IsParsed && g);
    Technical_Members(w, d, g);

    w.Key("core");
    w.Begin_Object();
    for (const char* name : Tdat_Fields) {
        w.Key(name);
        w.String(d.Get(name));
    }
    for (const char* name : Info_Fields) {
        w.Key(name);
        w.String(d.Get(name));
    }
    // The rest of the INFO vocabulary only where the file holds the field:
    // most files hold none of them.
    for (const char* name : Info_Other_Fields) {
        const std::string value = d.Get(name);
        if (value.empty()) continue;
        w.Key(name);
        w.String(value);
    }
    w.End_Object();

    Filler_Members(w, d);
    w.Key("errors");
    Lines(w, d.Errors_Text());
    w.Key("information");
    Lines(w, d.Information_Text());

    // Written last: it lists the members above that went in byte per character.
    const std::vector<std::string> latin1 = w.Latin1_Pointers();
    w.Key("latin1");
    w.Begin_Array();
    for (const std::string& pointer : latin1) w.String(pointer);
    w.End_Array();
    w.End_Object();
    return w.Text();
}

// The document around the file objects.
const char Files_Indent[] = "\n    ";
const std::string Document_Head = std::string("{\n  \"schema\": 1,\n  \"build\": \"") + KORVEL_BUILD_ID
                                  + "\",\n  \"files\": [";
std::string Document_Tail(bool any) { return any ? "\n  ]\n}" : "]\n}"; }

bool Write_Text(File& file, const std::string& text)
{
    return file.Write(text.data(), text.size()) == text.size();
}

} // namespace

void Core::Json_Report_Open()
{
    if (Config().Out_Json_File.empty()) return;
    Json_Files_Written = 0;
    if (!Json_Report_File.Open(Config().Out_Json_File, File::Mode::Create_Replace)) {
        Log_Error(std::string(Batch_Settings::Json_File_Option) + ": error during file creation");
        Json_Report_File.Close();
    } else if (!Write_Text(Json_Report_File, Document_Head)) {
        Json_Report_Failed();
    }
}

void Core::Json_Report_Failed()
{
    Log_Error(std::string(Batch_Settings::Json_File_Option) + ": error during file writing");
    Json_Report_File.Close();
}

void Core::Output_Json_Line(File_Entry& entry)
{
    if (!entry.Handler || !Json_Report_File.Is_Open()) return;
    const std::string text = (Json_Files_Written ? "," : "") + std::string(Files_Indent)
                             + (entry.Made && !entry.Made->Json_Object.empty() ? entry.Made->Json_Object
                                                                               : File_Object(*entry.Handler, 2));
    ++Json_Files_Written;
    if (!Write_Text(Json_Report_File, text)) Json_Report_Failed();
}

void Core::Json_Report_Close()
{
    if (!Json_Report_File.Is_Open()) return;
    if (!Write_Text(Json_Report_File, Document_Tail(Json_Files_Written > 0) + "\n")) Json_Report_Failed();
    Json_Report_File.Close();
}

std::string Core::Json_File_Object(const Riff_Document& handler) const { return File_Object(handler, 2); }

namespace {

// A file that a stopped run never reached is named all the same, so that
// the report still lists every file of the run.
std::string Not_Read_Object(const std::string& name)
{
    Json_Writer w(2);
    w.Begin_Object();
    w.Key("file_name");
    w.String(name);
    w.Key("parsed");
    w.Bool(false);
    w.Key("errors");
    Lines(w, "not read: the run stopped at an error in another file\n");
    w.End_Object();
    return w.Text();
}

std::string Json_Object_Of(const Core& core, const std::string& name, const File_Entry& entry)
{
    // A job that changed the file left its object to be made after the save.
    if (entry.Made && !entry.Made->Json_Object.empty()) return entry.Made->Json_Object;
    if (entry.Handler) return core.Json_File_Object(*entry.Handler);
    if (!entry.Finished) return Not_Read_Object(name);
    return entry.Kept ? entry.Kept->Json_Object : std::string();
}

} // namespace

void Core::Json_Report_Rest()
{
    if (!Json_Report_File.Is_Open()) return;
    for (auto file = Files_Current; file != Files.end(); ++file) {
        const std::string text = (Json_Files_Written ? "," : "") + std::string(Files_Indent)
                                 + Json_Object_Of(*this, file->first, file->second);
        ++Json_Files_Written;
        if (!Write_Text(Json_Report_File, text)) {
            Json_Report_Failed();
            return;
        }
    }
}

std::string Core::Output_Json()
{
    std::string text = Document_Head;
    bool any = false;
    for (const auto& [name, entry] : Files) {
        text += (any ? "," : "") + std::string(Files_Indent) + Json_Object_Of(*this, name, entry);
        any = true;
    }
    return text + Document_Tail(any);
}

} // namespace korvel
