// SPDX-License-Identifier: Apache-2.0
// Import of core metadata files: loading, telling the format, storing the
// values per AVI file (Core_Import_Csv.cpp and Core_Import_Xml.cpp read
// them). A batch run without reports and without saving then opens every
// listed file and applies them.
#include <algorithm>
#include <map>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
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
const char Same_File_Rows[] = "--in-core=: rows name the same file with different values, neither is applied";

// Messages name the core file after their text, which scripts may match.
std::string Naming(const std::string& message, const std::string& path, const std::string& detail = std::string())
{
    return message + std::string(" (") + path + detail + ")";
}

// Core files are read in blocks of this size; a CSV file is never held whole.
constexpr size_t Block_Size = size_t(1) << 20;

// Spreadsheets put a UTF-8 byte order mark before the first cell.
const std::string Byte_Order_Mark = "\xEF\xBB\xBF";

// What a first reading of the whole file tells before anything is stored:
// whether it delivers its size, how it begins, its row separator, and where
// a NUL cuts its text.
struct Core_File_Scan {
    Load_Failure Failure = Load_Failure::None;
    std::string Head; // the first bytes, enough to tell the kind of file
    // The first carriage return or line feed decides the row separator of the
    // whole file; empty when there is none. A file whose first row ends in CR
    // LF or LF may end any row in either: the console report ends its rows in
    // CR LF and the whole text in a bare LF. Such files are split at LF, and
    // the CR left before it is taken off the row (Without_Row_End).
    std::string Separator;
    uint64_t Nul = Unknown; // where the first NUL is, if any
};

constexpr size_t Head_Size = 16;

Core_File_Scan Scan_Core_File(Byte_Source& file, uint64_t size)
{
    Core_File_Scan scan;
    std::string block(size_t(std::min<uint64_t>(size, Block_Size)), '\0');
    bool cr_pending = false;
    for (uint64_t done = 0; done < size;) {
        const size_t wanted = size_t(std::min<uint64_t>(size - done, block.size()));
        // A file that grew since its size was taken is read up to that size
        // only; one that delivers less than its size claims is not trusted at
        // all.
        if (file.Read(&block[0], wanted) != wanted) {
            scan.Failure = Load_Failure::Read_Short;
            return scan;
        }
        const std::string_view got(block.data(), wanted);
        if (scan.Head.size() < Head_Size) scan.Head.append(got.substr(0, Head_Size - scan.Head.size()));
        if (scan.Nul == Unknown) {
            const size_t nul = got.find('\0');
            if (nul != std::string_view::npos) scan.Nul = done + nul;
        }
        if (cr_pending) {
            scan.Separator = got[0] == '\n' ? "\n" : "\r";
            cr_pending = false;
        }
        if (scan.Separator.empty()) {
            const size_t at = got.find_first_of("\r\n");
            if (at != std::string_view::npos) {
                if (got[at] == '\n')
                    scan.Separator = "\n";
                else if (wanted - at >= 2)
                    scan.Separator = got[at + 1] == '\n' ? "\n" : "\r";
                else
                    cr_pending = true;
            }
        }
        done += wanted;
    }
    if (cr_pending) scan.Separator = "\r";
    return scan;
}

// The whole file, for the XML parser; without its byte order mark.
Load_Failure Load_Whole_File(Byte_Source& file, uint64_t size, uint64_t begin, std::string& bytes)
{
    if (!file.Seek(begin)) return Load_Failure::Read_Short;
    try {
        bytes.resize(size_t(size - begin));
    } catch (const std::bad_alloc&) {
        return Load_Failure::Too_Big;
    } catch (const std::length_error&) {
        return Load_Failure::Too_Big;
    }
    if (file.Read(&bytes[0], bytes.size()) != bytes.size()) return Load_Failure::Read_Short;
    return Load_Failure::None;
}

} // namespace

int Core::In_Core_Import(const std::string& path)
{
    File file;
    if (file.Open(path, File::Mode::Read)) return In_Core_Import(path, file);
    Imported_Core_Files.push_back(path);
    Log_Error(Naming(Load_Message(Load_Failure::Not_Found), path));
    return Continue_Errors ? 0 : -1;
}

int Core::In_Core_Import(const std::string& path, Byte_Source& file)
{
    Imported_Core_Files.push_back(path);
    const int failed = Continue_Errors ? 0 : -1;
    const auto fail = [&](Load_Failure failure) {
        Log_Error(Naming(Load_Message(failure), path));
        return failed;
    };
    const uint64_t size = file.Size();
    if (size == Unknown || size > std::string().max_size()) return fail(Load_Failure::Too_Big);
    const Core_File_Scan scan = Scan_Core_File(file, size);
    if (scan.Failure != Load_Failure::None) return fail(scan.Failure);

    const uint64_t begin = Starts_With(scan.Head, Byte_Order_Mark) ? Byte_Order_Mark.size() : 0;
    const std::string head = scan.Head.substr(size_t(begin));
    const bool is_csv = Starts_With(head, Csv_Start);
    if (scan.Separator.empty() || size - begin < Shortest_Core_File || !(is_csv || Starts_With(head, Xml_Start))) {
        Log_Error(Naming(Not_Valid, path));
        return failed;
    }

    // Every check that can reject the file comes before the first value is
    // stored, so a rejected file leaves nothing behind.
    Import_Result result;
    try {
        const uint32_t number = uint32_t(Imported_Core_Files.size());
        if (is_csv) {
            // A NUL ends the text.
            if (!file.Seek(begin)) return fail(Load_Failure::Read_Short);
            Core_Text text(file, begin, scan.Nul == Unknown ? size : scan.Nul);
            Import_Core_Csv(*this, text, scan.Separator, number, result);
            result.Read_Short = text.Failed();
        } else {
            std::string bytes;
            const Load_Failure load = Load_Whole_File(file, size, begin, bytes);
            if (load != Load_Failure::None) return fail(load);
            Import_Core_Xml(*this, bytes, number, result);
        }
        if (!result.Valid) {
            Log_Error(Naming(Not_Valid, path, result.Rejected));
            return failed;
        }
        if (!result.Unknown_Columns.empty())
            Log_Warning(Naming(std::string("--in-core=: ") + (is_csv ? "columns" : "elements")
                                   + " that name no field are left out",
                               path, ": " + result.Unknown_Columns));
        // A file that shrank between the check and the import ends it where
        // it ends; what was stored stays, as after a failure of memory.
        if (result.Read_Short) return fail(Load_Failure::Read_Short);
        if (!Import_Same_Files(number) && !Continue_Errors) return failed;
        if (Import_Opens_Files) Run();
    } catch (const std::exception&) {
        // Only the system's own resources can fail here (memory); the import
        // ends with what it has stored.
    }
    return result.Rows;
}

bool Core::Import_Same_Files(uint32_t number)
{
    // The row (or File element) of this import that gave an entry its
    // values, for the messages; none for an entry this import left alone.
    const auto row_of = [&](const File_Entry& entry) {
        for (const Stored_Values::Item& item : entry.Field_Values.Items())
            if (item.Origin.Core_File == number) return Origin_Text(item.Origin);
        return std::string();
    };
    std::map<std::string, std::vector<std::pair<const std::string*, File_Entry*>>> by_file;
    for (auto& [name, entry] : Files)
        if (!row_of(entry).empty()) by_file[Identity_Key(name)].emplace_back(&name, &entry);

    bool clear = true;
    for (auto& file : by_file) {
        auto& names = file.second;
        if (names.size() < 2) continue;
        const auto values_of = [](const File_Entry& entry) {
            // Each row's own file name left out.
            std::map<std::string, std::string> values;
            for (const Stored_Values::Item& item : entry.Field_Values.Items())
                if (!Riff_Document::Is_Ignored_Field(std::string(item.Field))) values.emplace(item.Field, item.Value);
            return values;
        };
        const std::map<std::string, std::string> first = values_of(*names[0].second);
        bool differ = false;
        for (size_t i = 1; i < names.size(); ++i) differ = differ || values_of(*names[i].second) != first;
        if (differ) {
            for (size_t i = 1; i < names.size(); ++i)
                Log_Error(Naming(Same_File_Rows, row_of(*names[0].second) + ": " + *names[0].first,
                                 "; " + row_of(*names[i].second) + ": " + *names[i].first));
            clear = false;
        }
        // The same values are applied once, under the first name; different
        // ones not at all.
        for (size_t i = differ ? 0 : 1; i < names.size(); ++i) names[i].second->Field_Values = Stored_Values();
    }
    return clear;
}

bool Core_Text::Read_More(std::string& text, size_t wanted)
{
    if (Short || Next >= End) return false;
    const size_t n = size_t(std::min<uint64_t>(End - Next, std::max(wanted, Block_Size)));
    const size_t old = text.size();
    text.resize(old + n);
    if (Source.Read(&text[old], n) != n) {
        text.resize(old);
        Short = true;
        return false;
    }
    Next += n;
    return true;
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
    if (origin.Core_File == 0 || origin.Core_File > Imported_Core_Files.size()) return {};
    return Imported_Core_Files[origin.Core_File - 1] + (origin.Element ? ", File element " : ", row ")
           + std::to_string(origin.Number);
}

} // namespace korvel
