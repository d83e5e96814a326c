// SPDX-License-Identifier: Apache-2.0
// The report files (technical and core CSV), the core XML file and the XMP,
// aXML and iXML side files of each AVI file, and the console reports.
#include "core/Core.h"

#include <sstream>
#include <utility>
#include <vector>

#include "core/Side_Files.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Line_End = "\r\n";

// A side file is first written under its name followed by a number and this
// ending; a name left by an earlier run that ended early is passed over.
const char Side_File_Ending[] = ".new";
constexpr int Side_File_Attempts = 100;

bool Write_All(File& file, const std::string& text)
{
    return file.Write(text.data(), text.size()) == text.size();
}

// Writes to an output file of the run while it is open; on failure the file
// is closed, so the run writes nothing more to it.
void Output_Bytes(Core& core, File& file, const char* data, size_t size, const std::string& option)
{
    if (!file.Is_Open() || size == 0) return;
    if (file.Write(data, size) != size) {
        core.Log_Error(option + ": error during file writing");
        file.Close();
    }
}

void Output_Text(Core& core, File& file, const std::string& text, const std::string& option)
{
    Output_Bytes(core, file, text.data(), text.size(), option);
}

// Output_Bytes for text handed over in parts.
class Output_Sink : public Byte_Sink {
public:
    Output_Sink(Core& core, File& file, const std::string& option) : Owner(core), Out(file), Option(option) {}
    void Take(const uint8_t* data, size_t size) override
    {
        Output_Bytes(Owner, Out, reinterpret_cast<const char*>(data), size, Option);
    }

private:
    Core& Owner;
    File& Out;
    const std::string Option;
};

// Creates (or replaces) an output file and writes its first text: a report's
// header line.
void Output_Open(Core& core, File& file, const std::string& path, const std::string& text, const std::string& option)
{
    if (!file.Open(path, File::Mode::Create_Replace)) {
        core.Log_Error(option + ": error during file creation");
        file.Close();
    } else if (!text.empty()) {
        Output_Text(core, file, text, option);
    }
}

void Report_Open(Core& core, File& file, const std::string& path, const std::string& header, const std::string& option)
{
    Output_Open(core, file, path, header + Line_End, option);
}

void Report_Line(Core& core, File& file, const std::string& line, const std::string& option)
{
    Output_Text(core, file, line + Line_End, option);
}

// A whole side file in one write; a failure is logged and the next file is
// tried all the same. The system, not the user, names a side file: it is
// written to a new file that is renamed into place, so a link planted under
// its name is replaced, never followed to overwrite what it points at.
void Write_Side_File(Core& core, const std::string& path, const std::string& content, const std::string& option)
{
    File file;
    std::string temporary;
    for (int attempt = 0; attempt < Side_File_Attempts && !file.Is_Open(); ++attempt) {
        temporary = path + "." + std::to_string(attempt) + Side_File_Ending;
        file.Open(temporary, File::Mode::Create_New);
    }
    if (!file.Is_Open()) {
        core.Log_Error(option + ": error during file creation");
        return;
    }
    const bool written = Write_All(file, content);
    file.Close();
    if (!written) {
        Delete_File(temporary);
        core.Log_Error(option + ": error during file writing");
    } else if (!Rename_File(temporary, path)) {
        Delete_File(temporary);
        core.Log_Error(option + ": error during file creation");
    }
}

// The length of the character that begins at `at` when XML 1.0 can hold it
// as it is: a well-formed UTF-8 sequence (no overlong form, no surrogate,
// nothing above U+10FFFF) of an XML character (tab, CR and LF are the only
// controls; U+FFFE and U+FFFF are none). 0 for anything else.
size_t Xml_Character_Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return at + i < text.size() ? uint8_t(text[at + i]) : uint8_t(0); };
    const uint8_t first = byte(0);
    if (first < 0x80) return first >= 0x20 || first == '\t' || first == '\r' || first == '\n' ? 1 : 0;
    const auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    uint32_t code = 0;
    size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!continuation(i)) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE
        || code == 0xFFFF)
        return 0;
    return length;
}

// A byte that XML can not hold, in an attribute: the replacement character.
const char Replacement_Character[] = "\xEF\xBF\xBD";

// The characters that XML itself reserves are escaped, so that every reader
// can load the file. In element content a CR LF becomes "<br />", a lone CR
// a character reference (a reader would turn it into LF), and every byte
// that XML can not hold (controls, bytes that are not UTF-8) a "<byte
// hex="HH"/>" element, which the core import turns back into that byte:
// any value comes back as it was. An attribute can hold no element; such
// bytes become the replacement character there.
std::string Xml_Escaped(const std::string& text, bool attribute)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = Xml_Character_Length(text, i);
        if (length == 0) {
            out += attribute ? std::string(Replacement_Character)
                             : "<" + std::string(Xml_Byte_Element) + " " + Xml_Byte_Attribute + "=\""
                                   + Format_Hex(uint8_t(text[i]), 2) + "\"/>";
            ++i;
            continue;
        }
        const char c = text[i];
        if (length > 1) {
            out.append(text, i, length);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\r' && !attribute && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "<br />";
            ++i;
        } else if ((c == '\r' || c == '\n' || c == '\t') && attribute) {
            out += "&#" + Format_Unsigned(uint8_t(c)) + ";";
        } else if (c == '\r') {
            out += "&#13;";
        } else {
            out += c;
        }
        i += length;
    }
    return out;
}

// Column names become element names: spaces turn into "_", parentheses go.
std::string Element_Name(const std::string& column)
{
    std::string name;
    for (char c : column) {
        if (c == ' ')
            name += '_';
        else if (c != '(' && c != ')')
            name += c;
    }
    return name;
}

// One File element of the core XML; `more`: the INFO fields beyond the
// core CSV columns that the file holds.
std::string Core_Xml_File(const std::vector<std::string>& columns, const std::vector<std::string>& cells,
                          const std::vector<std::pair<std::string, std::string>>& more)
{
    std::string xml = " <File name=\"" + Xml_Escaped(cells.empty() ? std::string() : cells[0], true) + "\">" + Line_End;
    xml += "  <Core>" + Line_End;
    for (size_t i = 1; i < columns.size() && i < cells.size(); ++i) {
        if (cells[i].empty()) continue;
        const std::string name = Element_Name(columns[i]);
        xml += "   <" + name + ">" + Xml_Escaped(cells[i], false) + "</" + name + ">" + Line_End;
    }
    for (const auto& [name, value] : more)
        xml += "   <" + name + ">" + Xml_Escaped(value, false) + "</" + name + ">" + Line_End;
    xml += "  </Core>" + Line_End;
    xml += " </File>" + Line_End;
    return xml;
}

const std::string Core_Xml_Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Line_End + "<conformance_point_document>"
                                  + Line_End;
const std::string Core_Xml_Tail = "</conformance_point_document>" + Line_End;

std::string Core_Xml(const std::vector<std::string>& columns, const std::vector<std::string>& cells,
                     const std::vector<std::pair<std::string, std::string>>& more)
{
    return Core_Xml_Head + Core_Xml_File(columns, cells, more) + Core_Xml_Tail;
}

// The INFO fields beyond the core CSV columns that the file holds, while
// its handler is there.
std::vector<std::pair<std::string, std::string>> Other_Info_Fields(const File_Entry& entry)
{
    std::vector<std::pair<std::string, std::string>> more;
    if (!entry.Handler) return more;
    for (const char* name : Info_Other_Fields) {
        std::string value = entry.Handler->Get(name);
        if (!value.empty()) more.emplace_back(name, std::move(value));
    }
    return more;
}

// A file's report texts: from its handler while it has one, else as kept
// when its last run released it; nothing for a file no run reached.
bool Has_Report(const File_Entry& entry) { return entry.Handler || entry.Finished; }
std::string Tech_Line_Of(const File_Entry& entry)
{
    // A job that changed the file left its line to be made after the save.
    if (entry.Made && !entry.Made->Tech_Line.empty()) return entry.Made->Tech_Line;
    if (entry.Handler) return entry.Handler->Tech_File_Line();
    return entry.Kept ? entry.Kept->Tech_Line : std::string();
}
std::string Core_Line_Of(const File_Entry& entry)
{
    if (entry.Made && !entry.Made->Core_Line.empty()) return entry.Made->Core_Line;
    if (entry.Handler) return entry.Handler->Core_File_Line();
    return entry.Kept ? entry.Kept->Core_Line : std::string();
}
std::string Trace_Of(const File_Entry& entry)
{
    // A job that saved the file made no trace: the handler is there.
    if (entry.Made && !entry.Made->Chunks_Kept) return entry.Made->Trace_Text;
    if (entry.Handler) return entry.Handler->Trace_Text();
    return entry.Kept ? entry.Kept->Trace_Text : std::string();
}

// "<hex>  <name>" and a line feed, as sha256sum and md5sum write it. The
// name is written as it was given (sha256sum -c opens it from the folder it
// runs in, as korvel did); one with a backslash, line feed or carriage
// return has them escaped, and the line begins with a backslash.
std::string Manifest_Line(const std::string& digest, const std::string& name)
{
    bool escaped = false;
    const std::string text = Escaped_Name(name, escaped);
    return (escaped ? "\\" : "") + digest + "  " + text + "\n";
}

} // namespace

void Core::Outputs_Open()
{
    const Batch_Settings& config = Config();
    if (!config.Out_Tech_File.empty())
        Report_Open(*this, Tech_Report_File, config.Out_Tech_File, Riff_Document::Tech_Header_Line(config.Settings),
                    "--out-Technical-file");
    if (!config.Out_Core_File.empty() || config.Out_Core_Xml)
        Core_Columns = Csv_Split(Riff_Document::Core_Header_Line());
    if (!config.Out_Core_File.empty())
        Report_Open(*this, Core_Report_File, config.Out_Core_File, Riff_Document::Core_Header_Line(),
                    "--out-Core-CSV=file");
    Json_Report_Open();
    // The manifest and the frame digests end their lines with line feeds
    // alone, as sha256sum and ffmpeg's framemd5 do.
    if (!config.Out_Manifest_File.empty())
        Output_Open(*this, Manifest_File, config.Out_Manifest_File, "", Batch_Settings::Manifest_Option);
    if (!config.Out_Frames_File.empty())
        Output_Open(*this, Frames_File, config.Out_Frames_File, Frame_List_Header(config.Settings.Hash),
                    Batch_Settings::Frames_Option);
    if (!config.Out_Streams_File.empty())
        Output_Open(*this, Streams_File, config.Out_Streams_File, Stream_List_Header(config.Settings.Hash),
                    Batch_Settings::Streams_Option);
}

void Core::Outputs_Close()
{
    Tech_Report_File.Close();
    Core_Report_File.Close();
    Json_Report_Close();
    Manifest_File.Close();
    Frames_File.Close();
    Streams_File.Close();
}

void Core::Output_Frames(const std::string& name, const File_Entry& entry)
{
    if (!entry.Handler || !Frames_File.Is_Open()) return;
    Output_Text(*this, Frames_File, Frame_List_File_Line(name), Batch_Settings::Frames_Option);
    if (!entry.Handler->Frames) return;
    Output_Sink sink(*this, Frames_File, Batch_Settings::Frames_Option);
    if (!entry.Handler->Frames->Lines_To(sink) && Frames_File.Is_Open()) {
        Log_Error(std::string(Batch_Settings::Frames_Option) + ": error during file writing");
        Frames_File.Close();
    }
}

void Core::Output_Streams(const std::string& name, const File_Entry& entry)
{
    // A file that could not be read has no digests: none is listed.
    if (!entry.Handler || !entry.Handler->IsParsed || !Streams_File.Is_Open()) return;
    Output_Text(*this, Streams_File, Stream_List_Section(name, entry.Handler->Md5_Generated_Earlier),
                Batch_Settings::Streams_Option);
}

namespace {

// The lines of a list file, read in blocks through the one descriptor: a
// list of millions of lines is never held whole. A line longer than any
// that korvel writes ends where it reached that length, and the list is
// then refused at that line.
class File_Lines {
public:
    explicit File_Lines(File& file) : In(file) {}
    bool Next(std::string& line)
    {
        constexpr size_t Longest_Line = size_t(1) << 16;
        line.clear();
        while (line.size() < Longest_Line) {
            const size_t end = Block.find('\n', At);
            if (end != std::string::npos) {
                line.append(Block, At, end - At);
                At = end + 1;
                return true;
            }
            line.append(Block, At, std::string::npos);
            At = 0;
            Block.resize(Block_Size);
            Block.resize(In.Read(&Block[0], Block.size()));
            if (Block.empty()) return !line.empty();
        }
        return true;
    }

private:
    static constexpr size_t Block_Size = size_t(1) << 16;
    File& In;
    std::string Block;
    size_t At = 0;
};

// The list read, when it can be and is of the run's algorithm; else false
// with the error logged.
template <typename List, typename Parse>
bool List_Load(Core& core, const std::string& path, const char* option, Parse parse,
               std::unique_ptr<const List>& loaded)
{
    if (path.empty()) return true;
    File file;
    const bool readable = file.Open(path, File::Mode::Read) && file.Size() != Unknown && file.Size() > 0;
    File_Lines lines(file);
    std::string error = "can not be read";
    auto list = std::make_unique<List>();
    if (readable && parse([&lines](std::string& line) { return lines.Next(line); }, *list, error)) {
        if (list->Algorithm == core.Config().Settings.Hash) {
            loaded = std::move(list);
            return true;
        }
        error = std::string("holds ") + Names_Of(list->Algorithm).Lower + " digests: give --hash="
                + Names_Of(list->Algorithm).Lower;
    }
    core.Log_Error(std::string(option) + ": " + path + " " + error);
    return false;
}

} // namespace

bool Core::Frames_Load()
{
    return List_Load(*this, Config().In_Frames_File, Batch_Settings::Frames_Verify_Option, Parse_Frame_List,
                     Setup().Expected_Frames);
}

bool Core::Streams_Load()
{
    return List_Load(*this, Config().In_Streams_File, Batch_Settings::Streams_Verify_Option, Parse_Stream_List,
                     Setup().Expected_Streams);
}

void Core::Output_Manifest_Line(const std::string& name, const File_Entry& entry)
{
    if (!entry.Handler || !Manifest_File.Is_Open()) return;
    // A file without a digest has no line: any stand-in would read as a
    // digest that fails.
    const std::string& digest = entry.Handler->File_Digest_Hex;
    if (digest.empty()) return;
    Output_Text(*this, Manifest_File, Manifest_Line(digest, name), Batch_Settings::Manifest_Option);
}

void Core::Output_Technical_Line(File_Entry& entry)
{
    if (!entry.Handler) return;
    Report_Line(*this, Tech_Report_File, Tech_Line_Of(entry), "--out-technical-file");
}

void Core::Output_Core_Line(File_Entry& entry)
{
    if (!entry.Handler) return;
    const std::string line = Core_Line_Of(entry);
    Report_Line(*this, Core_Report_File, line, "--out-Core-CSV=file");
    if (!Config().Out_Core_Xml) return;
    if (Core_Columns.empty()) Core_Columns = Csv_Split(Riff_Document::Core_Header_Line());
    Write_Side_File(*this, entry.Handler->Opened_File_Name() + Core_Xml_Side_File.Suffix,
                    Core_Xml(Core_Columns, Csv_Split(line), Other_Info_Fields(entry)), Core_Xml_Side_File.Option);
}

void Core::Output_Xml_File(File_Entry& entry, const std::string& field)
{
    if (!entry.Handler) return;
    for (const Xml_Document& xml : Xml_Documents) {
        if (field != xml.Field) continue;
        const std::string value = entry.Handler->Get(field);
        if (!value.empty())
            Write_Side_File(*this, entry.Handler->Opened_File_Name() + xml.Side_File_Ending, value, xml.Side_File_Option);
        return;
    }
}

void Core::Output_Technical(std::ostream& out)
{
    if (Files.empty()) return;
    out << Riff_Document::Tech_Header_Line(Config().Settings) << Line_End;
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

std::string Core::Output_Core_Xml()
{
    // The side files' document, with one File element per file.
    const std::vector<std::string> columns = Csv_Split(Riff_Document::Core_Header_Line());
    std::string xml = Core_Xml_Head;
    for (const auto& file : Files)
        if (Has_Report(file.second))
            xml += Core_Xml_File(columns, Csv_Split(Core_Line_Of(file.second)), Other_Info_Fields(file.second));
    return xml + Core_Xml_Tail;
}

void Core::Output_Trace(std::ostream& out)
{
    for (const auto& file : Files)
        if (Has_Report(file.second)) out << file.first << Line_End << Trace_Of(file.second) << Line_End << Line_End;
}

} // namespace korvel
