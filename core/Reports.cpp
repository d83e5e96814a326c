// The report files (technical and core CSV), the core XML file and the XMP,
// aXML and iXML side files of each AVI file, and the console reports.
#include "core/Core.h"

#include <sstream>
#include <vector>

#include "core/Side_Files.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Line_End = "\r\n";

bool Write_All(File& file, const std::string& text)
{
    return file.Write(text.data(), text.size()) == text.size();
}

// Creates (or replaces) a report file and writes its header line. On failure
// the file is closed and its path emptied, so the run writes nothing more to it.
void Report_Open(Core& core, File& file, std::string& path, const std::string& header, const std::string& option)
{
    if (!file.Open(path, File::Mode::Create_Replace)) {
        core.Log_Error(option + ": error during file creation");
        file.Close();
        path.clear();
    } else if (!Write_All(file, header + Line_End)) {
        core.Log_Error(option + ": error during file writing");
        file.Close();
        path.clear();
    }
}

void Report_Line(Core& core, File& file, std::string& path, const std::string& line, const std::string& option)
{
    if (path.empty()) return;
    if (!Write_All(file, line + Line_End)) {
        core.Log_Error(option + ": error during file writing");
        file.Close();
        path.clear();
    }
}

// A whole side file in one write; a failure is logged and the next file is
// tried all the same.
void Write_Side_File(Core& core, const std::string& path, const std::string& content, const std::string& option)
{
    File file;
    if (!file.Open(path, File::Mode::Create_Replace)) {
        core.Log_Error(option + ": error during file creation");
        return;
    }
    if (!Write_All(file, content)) core.Log_Error(option + ": error during file writing");
    file.Close();
}

// Values are bytes as the file holds them: only the characters that XML
// itself reserves are escaped, so that every reader can load the file.
std::string Xml_Escaped(const std::string& text, bool attribute)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

// Column names become element names: spaces turn into "_", parentheses go.
std::string Element_Name(const std::string& column)
{
    std::string name;
    for (char c : column) {
        if (c == ' ') name += '_';
        else if (c != '(' && c != ')') name += c;
    }
    return name;
}

std::string Core_Xml(const std::vector<std::string>& columns, const std::vector<std::string>& cells)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Line_End;
    xml += "<conformance_point_document>" + Line_End;
    xml += " <File name=\"" + Xml_Escaped(cells.empty() ? std::string() : cells[0], true) + "\">" + Line_End;
    xml += "  <Core>" + Line_End;
    for (size_t i = 1; i < columns.size() && i < cells.size(); ++i) {
        if (cells[i].empty()) continue;
        const std::string name = Element_Name(columns[i]);
        // Line breaks are put in after escaping, so the inserted tags stay tags.
        const std::string value = Replace_All(Xml_Escaped(cells[i], false), "\r\n", "<br />");
        xml += "   <" + name + ">" + value + "</" + name + ">" + Line_End;
    }
    xml += "  </Core>" + Line_End;
    xml += " </File>" + Line_End;
    xml += "</conformance_point_document>" + Line_End;
    return xml;
}

struct Side_File {
    const char* Field;
    const char* Suffix;
    const char* Option;
};
constexpr Side_File Side_Files[] = {
    {"xmp", Xmp_Xml_Ending, "--out-XMP-XML"},
    {"axml", Axml_Xml_Ending, "--out-aXML-XML"},
    {"ixml", Ixml_Xml_Ending, "--out-iXML-XML"},
};

// A file's report texts: from its handler while it has one, else as kept
// when its last run released it; nothing for a file no run reached.
bool Has_Report(const File_Entry& entry) { return entry.Handler || entry.Finished; }
std::string Tech_Line_Of(const File_Entry& entry)
{
    return entry.Handler ? entry.Handler->Tech_File_Line() : entry.Tech_Line;
}
std::string Core_Line_Of(const File_Entry& entry)
{
    return entry.Handler ? entry.Handler->Core_File_Line() : entry.Core_Line;
}
std::string Trace_Of(const File_Entry& entry) { return entry.Handler ? entry.Handler->Trace_Text() : entry.Trace_Text; }

} // namespace

void Core::Outputs_Open()
{
    if (!Out_Tech_File.empty())
        Report_Open(*this, Tech_Report_File, Out_Tech_File, Riff_Document::Tech_Header_Line(), "--out-Technical-file");
    if (!Out_Core_File.empty() || Out_Core_Xml) Core_Columns = Csv_Split(Riff_Document::Core_Header_Line());
    if (!Out_Core_File.empty())
        Report_Open(*this, Core_Report_File, Out_Core_File, Riff_Document::Core_Header_Line(), "--out-Core-CSV=file");
}

void Core::Outputs_Close()
{
    if (!Out_Tech_File.empty()) Tech_Report_File.Close();
    if (!Out_Core_File.empty()) Core_Report_File.Close();
}

void Core::Output_Technical_Line(File_Entry& entry)
{
    if (!entry.Handler) return;
    Report_Line(*this, Tech_Report_File, Out_Tech_File, entry.Handler->Tech_File_Line(), "--out-technical-file");
}

void Core::Output_Core_Line(File_Entry& entry)
{
    if (!entry.Handler) return;
    const std::string line = entry.Handler->Core_File_Line();
    Report_Line(*this, Core_Report_File, Out_Core_File, line, "--out-Core-CSV=file");
    if (!Out_Core_Xml) return;
    if (Core_Columns.empty()) Core_Columns = Csv_Split(Riff_Document::Core_Header_Line());
    Write_Side_File(*this, entry.Handler->Opened_File_Name() + Core_Xml_Ending, Core_Xml(Core_Columns, Csv_Split(line)),
                    "--out-Core-XML");
}

void Core::Output_Xml_File(File_Entry& entry, const std::string& field)
{
    if (!entry.Handler) return;
    for (const Side_File& side : Side_Files) {
        if (field != side.Field) continue;
        const std::string value = entry.Handler->Get(field);
        if (!value.empty())
            Write_Side_File(*this, entry.Handler->Opened_File_Name() + side.Suffix, value, side.Option);
        return;
    }
}

std::string Core::Output_Technical()
{
    std::ostringstream text;
    Output_Technical(text);
    return text.str();
}

std::string Core::Output_Core()
{
    std::ostringstream text;
    Output_Core(text);
    return text.str();
}

std::string Core::Output_Trace()
{
    std::ostringstream text;
    Output_Trace(text);
    return text.str();
}

void Core::Output_Technical(std::ostream& out)
{
    if (Files.empty()) return;
    out << Riff_Document::Tech_Header_Line() << Line_End;
    for (const auto& file : Files)
        if (Has_Report(file.second)) out << Tech_Line_Of(file.second) << Line_End;
}

void Core::Output_Core(std::ostream& out)
{
    if (Files.empty()) return;
    // Rows are re-joined from their split cells: a line whose last cell is
    // empty loses its final "," here, unlike in the core CSV file.
    out << Csv_Line(Csv_Split(Riff_Document::Core_Header_Line()));
    for (const auto& file : Files)
        if (Has_Report(file.second)) out << Line_End << Csv_Line(Csv_Split(Core_Line_Of(file.second)));
}

void Core::Output_Trace(std::ostream& out)
{
    for (const auto& file : Files)
        if (Has_Report(file.second)) out << file.first << Line_End << Trace_Of(file.second) << Line_End << Line_End;
}

} // namespace korvel
