// SPDX-License-Identifier: Apache-2.0
#include "handler/Digest_List.h"

#include <memory>
#include <sstream>

#include "util/Text.h"

namespace korvel {

namespace {

// Writes the header and file lines of a digest list and parses such lists back, for any
// Digest_List_Kind. Parsing pulls one line at a time from a function, splits item lines into cells
// and hands these to the caller's reader, which can decode them with the two cell parsers at the
// end. The algorithm is settled before the first reader call, so a reader may depend on it.
const std::string Title_Start = "#korvel ";
const std::string Algorithm_Start = "#algorithm: ";
const std::string Columns_Start = "#columns: ";
const std::string File_Start = "#file: ";
const std::string Separator = ", ";

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> cells;
    size_t at = 0;
    for (size_t next; (next = line.find(Separator, at)) != std::string::npos; at = next + Separator.size())
        cells.push_back(line.substr(at, next - at));
    // What follows the last separator is a cell even when empty: "1, 2, " gives three cells.
    cells.push_back(line.substr(at));
    return cells;
}

} // namespace

std::string Digest_List_Header(const Digest_List_Kind& kind, Hash_Algorithm algorithm)
{
    const std::string name = Names_Of(algorithm).Lower;
    return Title_Start + kind.Title + "\n" + Algorithm_Start + name + "\n" + Columns_Start + kind.Columns + Separator
           + name + "\n";
}

std::string Digest_List_File_Line(const std::string& name)
{
    bool escaped = false;
    const std::string text = Escaped_Name(name, escaped);
    return File_Start + (escaped ? "\\" : "") + text + "\n";
}

List_Lines Lines_Of(const std::string& text)
{
    // std::function needs a copyable target, which a stream is not; copies of the function share
    // this stream and its position.
    auto in = std::make_shared<std::istringstream>(text);
    return [in](std::string& line) { return bool(std::getline(*in, line)); };
}

bool Parse_Digest_List(const List_Lines& next, const Digest_List_Kind& kind, Hash_Algorithm& algorithm,
                       const Digest_List_Reader& reader, std::string& error)
{
    std::string line;
    size_t number = 0;
    const auto fail = [&](const std::string& why) {
        error = why + " (line " + Format_Unsigned(number) + ")";
        return false;
    };
    if (!next(line) || (++number, line != Title_Start + kind.Title))
        return fail(std::string("not a list of ") + kind.Title);
    if (!next(line) || (++number, !Starts_With(line, Algorithm_Start))
        || !Hash_Named(line.substr(Algorithm_Start.size()), algorithm))
        return fail("no known algorithm");
    bool in_file = false;
    while (next(line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Starts_With(line, Columns_Start) || line.empty()) continue;
        if (Starts_With(line, File_Start)) {
            std::string name = line.substr(File_Start.size());
            if (Starts_With(name, "\\") && !Unescaped_Name(name.substr(1), name))
                return fail("a file name with an unknown escape");
            reader.File(name);
            in_file = true;
            continue;
        }
        // Guarantees the reader a File call before its first Item.
        if (!in_file) return fail(std::string("a ") + kind.Item + " before the first file");
        const std::vector<std::string> cells = Split(line);
        // The count is tested first, so Item can index kind.Cells cells unchecked.
        if (cells.size() != kind.Cells || !reader.Item(cells)) return fail(std::string("not a line of a ") + kind.Item);
    }
    return true;
}

bool Parse_List_Number(const std::string& text, uint64_t& value)
{
    // Nineteen nines are still below 2^64 (about 1.8e19), so stoull cannot overflow; 20 digits are
    // refused even where the number would fit.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

bool Parse_List_Digest(const std::string& text, size_t size, std::string& bytes)
{
    // Refused text leaves `bytes` untouched; a digest of 32 bytes needs exactly 64 digits.
    if (text.size() != 2 * size || text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    bytes.clear();
    for (size_t i = 0; i < size; ++i) bytes += char(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return true;
}

} // namespace korvel
