#include <cmath>

#include "core/Core.h"
#include "util/Text.h"

namespace korvel {

namespace {

// The three XML documents that can be imported or removed, each from its
// own set of per-file settings.
struct Xml_Import {
    const char* Field;
    const char* Side_File_Ending;
    std::string File_Entry::*File;
    bool File_Entry::*Xml;
    bool File_Entry::*Remove;
};

constexpr Xml_Import Xml_Imports[] = {
    {"xmp", ".XMP.xml", &File_Entry::In_Xmp_File, &File_Entry::In_Xmp_Xml, &File_Entry::In_Xmp_Remove},
    {"axml", ".aXML.xml", &File_Entry::In_Axml_File, &File_Entry::In_Axml_Xml, &File_Entry::In_Axml_Remove},
    {"ixml", ".iXML.xml", &File_Entry::In_Ixml_File, &File_Entry::In_Ixml_Xml, &File_Entry::In_Ixml_Remove},
};

const char File_Url[] = "file://";

} // namespace

bool Core::Run()
{
    try {
        if (!Run_Begin()) return false;
        while (Run_Step() != 1.0f) {
        }
    } catch (const Run_Abort&) {
        // The report files stay open until the Core goes.
        return false;
    }
    return Run_End() != 0;
}

bool Core::Run_Begin()
{
    if (Finish_Files) {
        if (!Outputs_Check()) return false;
        Outputs_Open();
    }
    Files_Done = 0;
    Files_Total = Files.size();
    Verify_Run = Md5_Verify_Only();
    Files_Current = Files.begin();
    return !Files.empty();
}

float Core::Run_Step()
{
    if (Files_Current == Files.end()) return 1.0f;
    const std::string& name = Files_Current->first;
    File_Entry& entry = Files_Current->second;

    // A file opened by an earlier run (a core import's) is not opened again.
    const bool first_visit = !entry.Handler;
    if (first_visit) {
        entry.Handler = std::make_unique<Riff_Document>();
        Options_Copy(entry);
        entry.In_Core_Remove = In_Core_Remove;
        entry.In_Xmp_Remove = In_Xmp_Remove;
        entry.In_Xmp_Xml = In_Xmp_Xml;
        entry.In_Xmp_File = In_Xmp_File;
        entry.In_Axml_Remove = In_Axml_Remove;
        entry.In_Axml_Xml = In_Axml_Xml;
        entry.In_Axml_File = In_Axml_File;
        entry.In_Ixml_Remove = In_Ixml_Remove;
        entry.In_Ixml_Xml = In_Ixml_Xml;
        entry.In_Ixml_File = In_Ixml_File;
        // A value that a core import stored for this file wins over the
        // command line's.
        for (const auto& [field, value] : Field_Values) entry.Field_Values.emplace(To_Lower(field), value);

        if (!entry.Handler->Open(name)) {
            Messages_Collect(entry);
            if (!Continue_Errors && Error_Seen && !Verify_Run) throw Run_Abort();
        }
        Messages_Collect(entry);
        Log_Information(name + ": Is open");
    }
    Riff_Document& handler = *entry.Handler;

    if (!entry.Field_Values.empty()) {
        // A core import's run applied them already; again, they would only
        // repeat its messages.
        for (const auto& [field, value] : entry.Field_Values) {
            if (entry.Values_Applied) break;
            handler.Set(field, value, Options);
            const auto origin = entry.Field_Origins.find(field);
            if (origin != entry.Field_Origins.end() && !handler.Errors_Stream.str().empty())
                handler.Errors_Stream << name << ": " << Riff_Document::Field_Canonical(field) << " from "
                                      << origin->second << '\n';
            Messages_Collect(entry);
        }
        entry.Values_Applied = true;
    } else if (entry.In_Core_Remove) {
        handler.Remove("core");
        Messages_Collect(entry);
    }

    for (const Xml_Import& xml : Xml_Imports) {
        if (!(entry.*xml.File).empty())
            handler.Set(xml.Field, File_Url + entry.*xml.File, Options);
        else if (entry.*xml.Xml)
            handler.Set(xml.Field, File_Url + name + xml.Side_File_Ending, Options);
        else if (entry.*xml.Remove)
            handler.Remove(xml.Field);
        Messages_Collect(entry);
    }

    if (!Continue_Errors && Error_Seen && !Verify_Run) {
        if (Finish_Files) Md5_Count(entry);
        throw Run_Abort();
    }

    if (Finish_Files) {
        File_Finish(name, entry);
        Md5_Count(entry);
    }
    if (first_visit) Messages_Collect(entry);

    ++Files_Current;
    ++Files_Done;
    if (Files_Total == 0) return 1.0f;
    const float progress = static_cast<float>(Files_Done) / static_cast<float>(Files_Total);
    // With millions of files the quotient rounds to 1 before the last one;
    // 1 must mean that nothing is left.
    if (progress >= 1.0f && Files_Current != Files.end()) return std::nextafter(1.0f, 0.0f);
    return progress;
}

size_t Core::Run_End()
{
    if (Files.empty()) return 0;
    if (Finish_Files) Outputs_Close();
    return Files.size();
}

void Core::Options_Copy(File_Entry& entry)
{
    Riff_Document& handler = *entry.Handler;
    handler.Reject_Overwrite = Reject_Overwrite;
    handler.Accept_NoPadding = Accept_NoPadding;
    handler.Append = Append;
    handler.Md5_Generate = Md5_Generate;
    handler.Md5_Verify = Md5_Verify;
    handler.Md5_Embed = Md5_Embed;
    handler.Md5_Embed_Overwrite = Md5_Embed_Overwrite;
}

void Core::File_Finish(const std::string& name, File_Entry& entry)
{
    if (!Out_Tech_File.empty()) Output_Technical_Line(entry);
    if (!Out_Core_File.empty() || Out_Core_Xml) Output_Core_Line(entry);
    if (!Out_Json_File.empty()) Output_Json_Line(entry);
    if (Out_Xmp_Xml) Output_Xml_File(entry, "xmp");
    if (Out_Axml_Xml) Output_Xml_File(entry, "axml");
    if (Out_Ixml_Xml) Output_Xml_File(entry, "ixml");

    if (!Simulate) {
        Messages_Clear(entry);
        entry.Handler->Save();
        Messages_Collect(entry);
    } else if (entry.Handler->Is_Changed()) {
        Log_Information(name + ": would be modified (if no simulation)");
    }
}

void Core::Messages_Collect(File_Entry& entry)
{
    if (!entry.Handler) return;
    std::ostringstream& information = entry.Handler->Information_Stream;
    std::ostringstream& errors = entry.Handler->Errors_Stream;
    // One stamp for the whole call, on the first line of each block.
    const std::string stamp = Time_Stamp() + " ";

    const std::string information_lines = information.str();
    if (!information_lines.empty()) {
        Text_Information += stamp + information_lines;
        Text_All += stamp + information_lines;
        information.str(std::string());
    }
    const std::string error_lines = errors.str();
    if (!error_lines.empty()) {
        Text_Errors += stamp + error_lines;
        Text_All += stamp + error_lines;
        errors.str(std::string());
        Error_Seen = true;
    }
}

void Core::Messages_Clear(File_Entry& entry)
{
    if (!entry.Handler) return;
    entry.Handler->Information_Stream.str(std::string());
    entry.Handler->Errors_Stream.str(std::string());
}

} // namespace korvel
