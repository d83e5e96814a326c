// Import of core metadata files: a CSV file laid out like the core CSV report
// or an XML file laid out like the per-file core XML report. The values are
// stored per AVI file; a batch run without reports and without saving then
// opens every listed file and applies them.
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

// The first carriage return or line feed decides the row separator of the
// whole file; empty when there is none.
std::string Row_Separator(const std::string& bytes)
{
    const size_t at = bytes.find_first_of("\r\n");
    if (at == std::string::npos) return std::string();
    if (bytes[at] == '\n') return "\n";
    if (bytes.size() - at >= 2 && bytes[at + 1] == '\n') return "\r\n";
    return "\r";
}

// The content of a field element: text nodes as tinyxml2 decodes them, and a
// "br" element for every line break that the writer turned into "<br />".
// Comments and any other element add nothing.
std::string Element_Value(const tinyxml2::XMLElement& element)
{
    std::string value;
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLText* text = node->ToText()) {
            if (const char* chars = text->Value()) value += chars;
        } else if (const tinyxml2::XMLElement* child = node->ToElement()) {
            if (child->Name() && std::string(child->Name()) == "br") value += "\r\n";
        }
    }
    return value;
}

} // namespace

int Core::In_Core_Import(const std::string& path)
{
    const int failed = Continue_Errors ? 0 : -1;

    std::string bytes;
    const Load_Failure load = Load_Whole_File(path, bytes);
    if (load != Load_Failure::None) {
        Log_Error(Load_Message(load));
        return failed;
    }

    const std::string separator = Row_Separator(bytes);
    const bool is_csv = Starts_With(bytes, Csv_Start);
    if (separator.empty() || bytes.size() < Shortest_Core_File || !(is_csv || Starts_With(bytes, Xml_Start))) {
        Log_Error(Not_Valid);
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
                Log_Error(Not_Valid);
                return failed;
            }
            size_t pos = 0;
            std::vector<std::string> header = Csv_Next_Row(bytes, separator, pos);
            for (std::string& cell : header) cell = To_Lower(cell);

            while (pos < bytes.size()) {
                std::vector<std::string> row = Csv_Next_Row(bytes, separator, pos);
                if (row.empty()) continue;
                // Core files written on Windows name the files with "\"; only
                // the first one is turned into this system's separator.
                const size_t backslash = row[0].find('\\');
                if (backslash != std::string::npos) row[0][backslash] = Path_Separator;
                const std::vector<std::string> targets = Expand_Name(row[0]);
                for (size_t column = 0; column < header.size(); ++column)
                    if (!Is_Left_Out(header[column]))
                        In_Core_Store(targets, header[column], column < row.size() ? row[column] : std::string());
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
                Log_Error(Not_Valid);
                return failed;
            }
            for (const tinyxml2::XMLElement* file = top->FirstChildElement("File"); file;
                 file = file->NextSiblingElement("File")) {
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
                    In_Core_Store(name, tag == Translated_Element ? Translated_Field : tag, value);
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

bool Core::In_Core_Store(const std::string& name, const std::string& field, const std::string& value)
{
    // A folder, a pattern or a missing name expands as on the command line;
    // a missing name stays itself so that its opening reports the problem.
    return In_Core_Store(Expand_Name(name), field, value);
}

bool Core::In_Core_Store(const std::vector<std::string>& names, const std::string& field, const std::string& value)
{
    if (value == No_Change) return true;
    for (const std::string& expanded : names) Files[expanded].Field_Values[field] = value;
    return true;
}

} // namespace korvel
