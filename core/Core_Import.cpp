// Import of core metadata files: a CSV file laid out like the core CSV report
// or an XML file laid out like the per-file core XML report. The values are
// stored per AVI file; a batch run without reports and without saving then
// opens every listed file and applies them.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "core/Core.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const char No_Change[] = "NOCHANGE";
const char Csv_Start[] = "FileName";
const char Xml_Start[] = "<?xml";
// Element names cannot hold spaces or parentheses, so the core XML writer
// spells this column differently.
const char Translated_Element[] = "TimeReference_translated";
const char Translated_Field[] = "TimeReference (translated)";

// In the only CSV report that has these columns, the technical one, they
// say whether a file holds the document ("Yes" or "No"). Taken as values,
// they would replace a file's XMP, aXML or iXML document with that word;
// the documents have import options of their own.
constexpr const char* Csv_Columns_Left_Out[] = {"xmp", "axml", "ixml"};

bool Is_Left_Out(const std::string& column)
{
    for (const char* name : Csv_Columns_Left_Out)
        if (column == name) return true;
    return false;
}

// Shorter than "FileName": neither kind of core file fits.
constexpr size_t Shortest_Core_File = 8;

enum class Load_Failure { None, Not_Found, Too_Big, Read_Short };

const char* Load_Message(Load_Failure failure)
{
    switch (failure) {
    case Load_Failure::Not_Found: return "--in-core=: file does not exist";
    case Load_Failure::Too_Big: return "--in-core=: file is too big, it can not be loaded";
    case Load_Failure::Read_Short: return "--in-core=: error during reading";
    case Load_Failure::None: break;
    }
    return "";
}

const char Not_Valid[] = "--in-core=: not a valid file";

// Messages name the core file after their text, which scripts may match.
std::string Naming(const std::string& message, const std::string& path, const std::string& detail = std::string())
{
    return message + std::string(" (") + path + detail + ")";
}

// A spreadsheet set to another list separator writes the whole header as one
// cell.
std::string Separator_Hint(const std::vector<std::string>& header)
{
    if (header.size() != 1) return {};
    for (const char other : {';', '\t'})
        if (header[0].find(other) != std::string::npos)
            return std::string(": cells are separated by ") + (other == ';' ? "\";\"" : "tabs") + ", not by \",\"";
    return {};
}

Load_Failure Load_Whole_File(const std::string& path, std::string& bytes)
{
    File file;
    if (!file.Open(path, File::Mode::Read)) return Load_Failure::Not_Found;
    const uint64_t size = file.Size();
    if (size == Unknown || size > bytes.max_size()) return Load_Failure::Too_Big;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return Load_Failure::Too_Big;
    } catch (const std::length_error&) {
        return Load_Failure::Too_Big;
    }
    // A file that grew since its size was taken is read up to that size only;
    // one that delivers less than its size claims is not trusted at all.
    if (file.Read(&bytes[0], bytes.size()) != bytes.size()) return Load_Failure::Read_Short;
    return Load_Failure::None;
}

// Spreadsheets put a UTF-8 byte order mark before the first cell.
const std::string Byte_Order_Mark = "\xEF\xBB\xBF";

// The first carriage return or line feed decides the row separator of the
// whole file; empty when there is none. A file whose first row ends in CR LF
// or LF may end any row in either: the console report ends its rows in CR LF
// and the whole text in a bare LF. Such files are split at LF, and the CR
// left before it is taken off the row (Without_Row_End).
std::string Row_Separator(const std::string& bytes)
{
    const size_t at = bytes.find_first_of("\r\n");
    if (at == std::string::npos) return std::string();
    if (bytes[at] == '\n') return "\n";
    if (bytes.size() - at >= 2 && bytes[at + 1] == '\n') return "\n";
    return "\r";
}

// The CR of a CR LF row end stays at the end of the row's last cell, even
// after a quoted cell's closing quote; a value's own CR is always quoted and
// so comes before that closing quote.
void Without_Row_End(std::vector<std::string>& row, const std::string& separator)
{
    if (separator != "\n" || row.empty() || !Ends_With(row.back(), "\r")) return;
    row.back().pop_back();
    // A row "a,\r\n" has only the CR in its last cell, and an empty row
    // only that: a "," at the end of a row opens no further cell, and an
    // empty row has none.
    if (row.back().empty()) row.pop_back();
}

// The byte of a <byte hex="HH"/> element; nothing when the attribute is not
// two hexadecimal digits.
std::string Xml_Byte(const tinyxml2::XMLElement& element)
{
    const char* hex = element.Attribute(Xml_Byte_Attribute);
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (!hex || std::strlen(hex) != 2 || digit(hex[0]) < 0 || digit(hex[1]) < 0) return {};
    return std::string(1, char(digit(hex[0]) * 16 + digit(hex[1])));
}

// The content of a field element: text nodes as tinyxml2 decodes them, and a
// "br" element for every line break that the writer turned into "<br />".
// A "byte" element stands for a byte that XML can not hold. Comments and
// any other element add nothing.
std::string Element_Value(const tinyxml2::XMLElement& element)
{
    std::string value;
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLText* text = node->ToText()) {
            if (const char* chars = text->Value()) value += chars;
        } else if (const tinyxml2::XMLElement* child = node->ToElement()) {
            const std::string name = child->Name() ? child->Name() : "";
            if (name == "br") value += "\r\n";
            if (name == Xml_Byte_Element) value += Xml_Byte(*child);
        }
    }
    return value;
}

} // namespace

int Core::In_Core_Import(const std::string& path)
{
    In_Core_Files.push_back(path);
    const int failed = Continue_Errors ? 0 : -1;

    std::string bytes;
    const Load_Failure load = Load_Whole_File(path, bytes);
    if (load != Load_Failure::None) {
        Log_Error(Naming(Load_Message(load), path));
        return failed;
    }

    if (Starts_With(bytes, Byte_Order_Mark)) bytes.erase(0, Byte_Order_Mark.size());
    const std::string separator = Row_Separator(bytes);
    const bool is_csv = Starts_With(bytes, Csv_Start);
    if (separator.empty() || bytes.size() < Shortest_Core_File || !(is_csv || Starts_With(bytes, Xml_Start))) {
        Log_Error(Naming(Not_Valid, path));
        return failed;
    }

    // Every check that can reject the file comes before the first value is
    // stored, so a rejected file leaves nothing behind.
    int rows_counted = 0;
    try {
        if (is_csv) {
            // Rows are split and stored one at a time: a core file of many
            // rows is never held twice, once as text and once as cells.
            const size_t nul = bytes.find('\0');
            if (nul != std::string::npos) bytes.resize(nul);
            if (bytes.empty()) {
                Log_Error(Naming(Not_Valid, path));
                return failed;
            }
            size_t pos = 0;
            std::vector<std::string> header = Csv_Next_Row(bytes, separator, pos);
            Without_Row_End(header, separator);
            const std::string hint = Separator_Hint(header);
            if (!hint.empty()) {
                Log_Error(Naming(Not_Valid, path, hint));
                return failed;
            }
            for (std::string& cell : header) cell = To_Lower(cell);

            size_t row_number = 1;
            while (pos < bytes.size()) {
                std::vector<std::string> row = Csv_Next_Row(bytes, separator, pos);
                ++row_number;
                Without_Row_End(row, separator);
                if (row.empty()) continue;
                // Core files written on the other family of systems name the
                // files with its separator; only the first one is turned into
                // this system's.
                const size_t foreign = row[0].find(Foreign_Path_Separator);
                if (foreign != std::string::npos) row[0][foreign] = Path_Separator;
                const std::string origin = path + ", row " + std::to_string(row_number);
                const std::vector<std::string> targets = Expand_Name(row[0]);
                for (size_t column = 0; column < header.size(); ++column)
                    if (!Is_Left_Out(header[column]))
                        In_Core_Store(targets, header[column], column < row.size() ? row[column] : std::string(), origin);
                ++rows_counted;
            }
        } else {
            // The bytes already read are parsed rather than the path loaded
            // again: the file is read once, through the file object, and
            // cannot change between the checks above and the parse.
            tinyxml2::XMLDocument document;
            const tinyxml2::XMLElement* top = nullptr;
            if (document.Parse(bytes.data(), bytes.size()) == tinyxml2::XML_SUCCESS)
                top = document.FirstChildElement("conformance_point_document");
            if (!top) {
                Log_Error(Naming(Not_Valid, path));
                return failed;
            }
            size_t file_number = 0;
            for (const tinyxml2::XMLElement* file = top->FirstChildElement("File"); file;
                 file = file->NextSiblingElement("File")) {
                const std::string origin = path + ", File element " + std::to_string(++file_number);
                // Without a name there is no AVI file to give the values to.
                const char* name = file->Attribute("name");
                const tinyxml2::XMLElement* core = file->FirstChildElement("Core");
                if (!name || !core) continue;
                for (const tinyxml2::XMLElement* field = core->FirstChildElement(); field;
                     field = field->NextSiblingElement()) {
                    const std::string tag = field->Name() ? field->Name() : "";
                    const std::string value = Element_Value(*field);
                    // The writer leaves empty values out, so an element
                    // without content says nothing about its field: the
                    // file keeps what it holds.
                    if (tag.empty() || value.empty()) continue;
                    In_Core_Store(name, tag == Translated_Element ? Translated_Field : tag, value, origin);
                }
            }
        }
        Run();
    } catch (const std::exception&) {
        // Only the system's own resources can fail here (memory); the import
        // ends with what it has stored.
    }
    return rows_counted;
}

bool Core::In_Core_Store(const std::string& name, const std::string& field, const std::string& value,
                         const std::string& origin)
{
    // A folder, a pattern or a missing name expands as on the command line;
    // a missing name stays itself so that its opening reports the problem.
    return In_Core_Store(Expand_Name(name), field, value, origin);
}

bool Core::In_Core_Store(const std::vector<std::string>& names, const std::string& field, const std::string& value,
                         const std::string& origin)
{
    if (value == No_Change) return true;
    for (const std::string& expanded : names) {
        File_Entry& entry = Files[expanded];
        entry.Field_Values[field] = value;
        if (!origin.empty()) entry.Field_Origins[field] = origin;
    }
    return true;
}

} // namespace korvel
