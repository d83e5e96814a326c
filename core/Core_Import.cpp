// SPDX-License-Identifier: Apache-2.0
// Import of core metadata files: loading, telling the format, storing the
// values per AVI file (Core_Import_Csv.cpp and Core_Import_Xml.cpp read
// them). A batch run without reports and without saving then opens every
// listed file and applies them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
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

// Core files are read in blocks of this size.
constexpr size_t Block_Size = size_t(1) << 20;

// Spreadsheets put a UTF-8 byte order mark before the first cell.
const std::string Byte_Order_Mark = "\xEF\xBB\xBF";

constexpr size_t Head_Size = 16;

} // namespace

int Core::In_Core_Import(const std::string& path)
{
    File file;
    if (file.Open(path, File::Mode::Read)) return In_Core_Import(path, file);
    Imported_Core_Files.push_back(path);
    Log_Error(Naming(Load_Message(Load_Failure::Not_Found), path));
    return Config().Continue_Errors ? 0 : -1;
}

int Core::In_Core_Import(const std::string& path, Byte_Source& file)
{
    Imported_Core_Files.push_back(path);
    const int failed = Config().Continue_Errors ? 0 : -1;
    const auto fail = [&](Load_Failure failure) {
        Log_Error(Naming(Load_Message(failure), path));
        return failed;
    };
    const auto not_valid = [&](const std::string& detail) {
        Log_Error(Naming(Not_Valid, path, detail));
        return failed;
    };
    const uint64_t size = file.Size();
    if (size == Unknown || size > std::string().max_size()) return fail(Load_Failure::Too_Big);
    // A file that grew since its size was taken is read up to that size
    // only; one that delivers less than its size claims is not trusted at
    // all, wherever it falls short.
    Core_Text text(file, size);
    if (!text.Start()) return fail(Load_Failure::Read_Short);
    const size_t begin = Starts_With(text.Head(), Byte_Order_Mark) ? Byte_Order_Mark.size() : 0;
    const std::string head = text.Head().substr(begin);
    const bool is_csv = Starts_With(head, Csv_Start);
    if (size - begin < Shortest_Core_File || !(is_csv || Starts_With(head, Xml_Start))) {
        text.Read_Rest();
        return text.Failed() ? fail(Load_Failure::Read_Short) : not_valid("");
    }
    text.Skip(begin);

    // Every check that can reject the file comes before its values join the
    // run's files, so a rejected file leaves nothing behind.
    Imported_Files imported(*this);
    Import_Result result;
    try {
        const uint32_t number = uint32_t(Imported_Core_Files.size());
        if (is_csv)
            Import_Core_Csv(imported, text, number, result);
        else
            Import_Core_Xml(imported, text, number, result);
        text.Read_Rest();
        if (text.Failed()) return fail(Load_Failure::Read_Short);
        if (result.Too_Big) return fail(Load_Failure::Too_Big);
        if (text.Separator().empty()) return not_valid("");
        if (!result.Valid) return not_valid(result.Rejected);
        if (!result.Unknown_Columns.empty())
            Log_Warning(Naming(std::string("--in-core=: ") + (is_csv ? "columns" : "elements")
                                   + " that name no field are left out",
                               path, ": " + result.Unknown_Columns));
        const bool clear = Import_Same_Files(imported.Files);
        Import_Merge(imported.Files);
        if (!clear && !Config().Continue_Errors) return failed;
        if (Config().Import_Opens_Files) Run();
    } catch (const std::exception&) {
        // Only the system's own resources can fail here (memory); the import
        // ends with what it has read.
        try {
            Import_Merge(imported.Files);
        } catch (const std::exception&) {
        }
    }
    return result.Rows;
}

bool Core::Import_Same_Files(std::map<std::string, File_Entry>& imported)
{
    // The row (or File element) that gave an entry its values, for the
    // messages: every value of an entry comes from one.
    const auto row_of = [&](const File_Entry& entry) {
        const std::vector<Stored_Values::Item> items = entry.Field_Values.Items();
        return items.empty() ? std::string() : Origin_Text(items.front().Origin);
    };
    // Most files are named once: only the digests of the identities of all
    // of them are held, and the identities themselves of those whose digests
    // meet.
    using Place = std::map<std::string, File_Entry>::iterator;
    std::vector<std::pair<size_t, Place>> digests;
    digests.reserve(imported.size());
    for (auto place = imported.begin(); place != imported.end(); ++place)
        digests.emplace_back(std::hash<std::string>()(Identity_Key(place->first)), place);
    std::stable_sort(digests.begin(), digests.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::string, std::vector<Place>> by_file;
    for (size_t i = 0; i < digests.size();) {
        size_t end = i + 1;
        while (end < digests.size() && digests[end].first == digests[i].first) ++end;
        for (size_t j = i; end - i > 1 && j < end; ++j) by_file[Identity_Key(digests[j].second->first)].push_back(digests[j].second);
        i = end;
    }
    std::vector<std::pair<size_t, Place>>().swap(digests);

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
        const std::map<std::string, std::string> first = values_of(names[0]->second);
        bool differ = false;
        for (size_t i = 1; i < names.size(); ++i) differ = differ || values_of(names[i]->second) != first;
        if (differ) {
            for (size_t i = 1; i < names.size(); ++i)
                Log_Error(Naming(Same_File_Rows, row_of(names[0]->second) + ": " + names[0]->first,
                                 "; " + row_of(names[i]->second) + ": " + names[i]->first));
            clear = false;
        }
        // The same values are applied once, under the first name; different
        // ones not at all.
        for (size_t i = differ ? 0 : 1; i < names.size(); ++i) names[i]->second.Field_Values = Stored_Values();
    }
    return clear;
}

void Core::Import_Merge(std::map<std::string, File_Entry>& imported)
{
    // Entries move whole, without a copy; a file named before (by an earlier
    // core file) takes the new values over its own.
    while (!imported.empty()) {
        auto moved = Files.insert(imported.extract(imported.begin()));
        if (moved.inserted) continue;
        Stored_Values& values = moved.position->second.Field_Values;
        const Stored_Values& added = moved.node.mapped().Field_Values;
        // Values taken away for rows naming one file differently: the file
        // keeps none.
        if (added.Empty()) values = Stored_Values();
        for (const Stored_Values::Item& item : added.Items()) values.Set(item.Field, item.Value, item.Origin);
        // The next run applies them.
        if (!added.Empty()) moved.position->second.Values_Applied = false;
    }
}

void Core_Text::Skip(size_t count)
{
    Drop(count);
    Begin = count;
}

void Core_Text::Note(const char* bytes, size_t count)
{
    if (count == 0 || (!Row_Separator.empty() && !Cr_Pending)) return;
    const std::string_view got(bytes, count);
    if (Cr_Pending) {
        Row_Separator = got[0] == '\n' ? "\n" : "\r";
        Cr_Pending = false;
        return;
    }
    const size_t at = got.find_first_of("\r\n");
    if (at == std::string_view::npos) return;
    if (got[at] == '\n') {
        Row_Separator = "\n";
    } else if (count - at >= 2) {
        Row_Separator = got[at + 1] == '\n' ? "\n" : "\r";
    } else {
        // Decided by the next byte; a CR at the very end is one itself.
        Row_Separator = "\r";
        Cr_Pending = true;
    }
}

bool Core_Text::Read_More(size_t wanted)
{
    if (Short || Text_Ended || Next >= Size) return false;
    const size_t n = size_t(std::min<uint64_t>(Size - Next, std::max(wanted, Block_Size)));
    const size_t old = Buffer.size();
    Buffer.resize(old + n);
    if (Source.Read(&Buffer[old], n) != n) {
        Buffer.resize(old);
        Short = true;
        return false;
    }
    if (Next == 0) Head_Bytes = Buffer.substr(0, Head_Size);
    Note(&Buffer[old], n);
    Next += n;
    if (Next >= Size) Cr_Pending = false;
    Most = std::max(Most, Buffer.size());
    const size_t nul = Buffer.find('\0', old);
    if (nul != std::string::npos) {
        Buffer.resize(nul);
        Text_Ended = true;
    }
    return true;
}

void Core_Text::Read_Rest()
{
    std::string block;
    while (!Short && Next < Size) {
        block.resize(size_t(std::min<uint64_t>(Size - Next, Block_Size)));
        if (Source.Read(&block[0], block.size()) != block.size()) {
            Short = true;
            return;
        }
        Note(block.data(), block.size());
        Next += block.size();
    }
    Cr_Pending = false;
}

bool Core_Text::Rewind()
{
    Buffer.clear();
    Text_Ended = false;
    Row_Separator.clear();
    Cr_Pending = false;
    Next = Begin;
    if (!Source.Seek(Begin)) Short = true;
    return !Short;
}

void Imported_Files::Store(const std::string& name, const std::string& field, const std::string& value,
                           Value_Origin origin)
{
    Store(Expand(name), field, value, origin);
}

void Imported_Files::Store(const std::vector<std::string>& names, const std::string& field, const std::string& value,
                           Value_Origin origin)
{
    if (value == No_Change) return;
    // A column that no file takes a value from (the file's own name, say)
    // only tells where an entry comes from: its value, often as long as all
    // others, is not kept, but for one that names a file, which is refused
    // wherever it stands.
    const bool kept = !Riff_Document::Is_Ignored_Field(field) || Riff_Document::Is_File_Reference(value);
    for (const std::string& expanded : names)
        Files[expanded].Field_Values.Set(field, kept ? std::string_view(value) : std::string_view(), origin);
}

std::string Core::Origin_Text(const Value_Origin& origin) const
{
    if (origin.Core_File == 0 || origin.Core_File > Imported_Core_Files.size()) return {};
    return Imported_Core_Files[origin.Core_File - 1] + (origin.Element ? ", File element " : ", row ")
           + std::to_string(origin.Number);
}

} // namespace korvel
