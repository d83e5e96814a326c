// SPDX-License-Identifier: Apache-2.0
// The handler's lines of the technical and core reports and its trace.
#include "handler/Riff_Document.h"

#include <array>
#include <vector>

#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

namespace {

// The per-stream digests computed take the name of their algorithm
// ("SHA256Generated"); the column of the whole file's digest ("FileSHA256")
// follows them only when it is asked for.
constexpr std::array<const char*, 27> Tech_Columns = {
    "FileName", "FileSize", "Format", "Duration", "Vid Format", "Vid CodecID", "Vid FrameRate", "Vid Width",
    "Vid Height", "Vid BitDepth", "Vid BitRate", "Aud Format", "Aud CodecID", "Aud Channels", "Aud SampleRate",
    "Aud BitDepth", "Aud BitRate", "UnprocessedChunks", "Tdat", "INFO", "XMP", "aXML", "iXML", "MD5Stored",
    nullptr, "Errors", "Information"};
constexpr const char* Generated_Column_Suffix = "Generated";
constexpr const char* File_Digest_Column_Prefix = "File";

// The cells between FileSize and Errors, left empty for a file that could not be read.
constexpr size_t Parsed_Cells = 23;

// A message text ends with the line feed of its last line; the cell does not.
std::string Without_Last(const std::string& text)
{
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

} // namespace

std::string Riff_Document::Tech_Header_Line(const File_Settings& settings)
{
    const std::string algorithm = Names_Of(settings.Hash).Upper;
    std::vector<std::string> cells;
    for (const char* column : Tech_Columns) {
        if (!column) {
            cells.push_back(algorithm + Generated_Column_Suffix);
            if (settings.File_Digest) cells.push_back(File_Digest_Column_Prefix + algorithm);
        } else {
            cells.emplace_back(column);
        }
    }
    return Csv_Line(cells);
}

std::string Riff_Document::Core_Header_Line()
{
    std::vector<std::string> cells = {"FileName"};
    for (const char* name : Tdat_Fields) cells.emplace_back(name);
    for (const char* name : Info_Fields) cells.emplace_back(name);
    return Csv_Line(cells);
}

std::string Riff_Document::Tech_File_Line() const
{
    std::vector<std::string> cells = {File_Name(), Format_Unsigned(Chunks ? Chunks->Global().File_Size : 0)};
    if ((IsParsed || Read_Partly()) && Chunks) {
        for (const std::string* value : {&Format, &Duration, &Vid_Format, &Vid_CodecID, &Vid_FrameRate, &Vid_Width,
                                         &Vid_Height, &Vid_BitDepth, &Vid_BitRate, &Aud_Format, &Aud_CodecID,
                                         &Aud_Channels, &Aud_SampleRate, &Aud_BitDepth, &Aud_BitRate})
            cells.push_back(*value);
        std::string unprocessed; // a std::set iterates in ascending order
        for (uint32_t id : Chunks->Global().Unprocessed_Ids) {
            if (!unprocessed.empty()) unprocessed += ' ';
            unprocessed += Id_Text(id);
        }
        cells.push_back(unprocessed);
        for (const char* name : Presence_Fields) cells.push_back(Get(name).empty() ? "No" : "Yes");
        cells.push_back(Get("MD5Stored"));
        cells.push_back(Get("MD5Generated"));
    } else {
        cells.resize(cells.size() + Parsed_Cells);
    }
    if (Settings.File_Digest) cells.push_back(File_Digest_Hex);
    cells.push_back(Without_Last(Errors_Text()));
    cells.push_back(Without_Last(Information_Text()));
    return Csv_Line(cells);
}

std::string Riff_Document::Core_File_Line() const
{
    std::vector<std::string> cells = {File_Name()};
    for (const char* name : Tdat_Fields) cells.push_back(Get(name));
    for (const char* name : Info_Fields) cells.push_back(Get(name));
    return Csv_Line(cells);
}

std::string Riff_Document::Trace_Text() const
{
    return Chunks ? Chunks->Global().Trace.str() : std::string();
}

std::string Riff_Document::Opened_File_Name() const
{
    return File_Name();
}

} // namespace korvel
