// Import of core metadata files: loading, telling the format, storing the
// values per AVI file (Core_Import_Csv.cpp and Core_Import_Xml.cpp read
// them). A batch run without reports and without saving then opens every
// listed file and applies them.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Core_Import.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const char No_Change[] = "NOCHANGE";
const char Csv_Start[] = "FileName";
const char Xml_Start[] = "<?xml";
// Shorter than "FileName": neither kind of core file fits.
constexpr size_t Shortest_Core_File = 8;

enum class Load_Failure {
    None,
    Not_Found,
    Too_Big,
    Read_Short
};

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
    Import_Result result;
    try {
        const uint32_t file = uint32_t(In_Core_Files.size());
        if (is_csv)
            Import_Core_Csv(*this, bytes, separator, file, result);
        else
            Import_Core_Xml(*this, bytes, file, result);
        if (!result.Valid) {
            Log_Error(Naming(Not_Valid, path, result.Rejected));
            return failed;
        }
        // The values are stored: the text goes before the files are opened.
        std::string().swap(bytes);
        Run();
    } catch (const std::exception&) {
        // Only the system's own resources can fail here (memory); the import
        // ends with what it has stored.
    }
    return result.Rows;
}

bool Core::In_Core_Store(const std::string& name, const std::string& field, const std::string& value,
                         Value_Origin origin)
{
    // A folder, a pattern or a missing name expands as on the command line;
    // a missing name stays itself so that its opening reports the problem.
    return In_Core_Store(Expand_Name(name), field, value, origin);
}

bool Core::In_Core_Store(const std::vector<std::string>& names, const std::string& field, const std::string& value,
                         Value_Origin origin)
{
    if (value == No_Change) return true;
    for (const std::string& expanded : names) Files[expanded].Field_Values.Set(field, value, origin);
    return true;
}

std::string Core::Origin_Text(const Value_Origin& origin) const
{
    if (origin.Core_File == 0 || origin.Core_File > In_Core_Files.size()) return {};
    return In_Core_Files[origin.Core_File - 1] + (origin.Element ? ", File element " : ", row ")
           + std::to_string(origin.Number);
}

} // namespace korvel
