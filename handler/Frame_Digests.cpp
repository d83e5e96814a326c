// SPDX-License-Identifier: Apache-2.0
#include "handler/Frame_Digests.h"

#include <algorithm>
#include <sstream>

#include "handler/Riff_Document.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Title_Line = "#korvel frame digests";
const std::string Algorithm_Start = "#algorithm: ";
const std::string Columns_Start = "#columns: ";
const std::string File_Start = "#file: ";
const std::string Separator = ", ";
constexpr size_t Cells = 5;

// Decimal digits only, that a 64-bit number holds.
bool Parse_Number(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

bool Parse_Hex(const std::string& text, size_t size, std::string& bytes)
{
    if (text.size() != 2 * size || text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    bytes.clear();
    for (size_t i = 0; i < size; ++i) bytes += char(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return true;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> cells;
    size_t at = 0;
    for (size_t next; (next = line.find(Separator, at)) != std::string::npos; at = next + Separator.size())
        cells.push_back(line.substr(at, next - at));
    cells.push_back(line.substr(at));
    return cells;
}

// The records of one stream, in their order.
std::map<uint32_t, std::vector<const Frame_Record*>> By_Stream(const std::vector<Frame_Record>& frames)
{
    std::map<uint32_t, std::vector<const Frame_Record*>> streams;
    for (const Frame_Record& frame : frames) streams[frame.Stream].push_back(&frame);
    return streams;
}

} // namespace

void Riff_Document::Frame_Verification()
{
    if (!Expected_Frames) return;
    const auto file = Expected_Frames->Files.find(File_Name());
    if (file == Expected_Frames->Files.end()) {
        Error("frame digests, not verified: the list has no chunks of this file");
        return;
    }
    const std::vector<std::string> differences = Frame_Differences(file->second, Frames);
    if (differences.empty()) {
        Information("frame digests, verified");
        return;
    }
    for (const std::string& difference : differences) Error("frame digests, failed verification, " + difference);
}

std::string Frame_List_Header(Hash_Algorithm algorithm)
{
    const std::string name = Names_Of(algorithm).Lower;
    return Title_Line + "\n" + Algorithm_Start + name + "\n" + Columns_Start + "stream, index, offset, size, " + name + "\n";
}

std::string Frame_List_Section(const std::string& name, const std::vector<Frame_Record>& frames)
{
    std::string text = File_Start + name + "\n";
    for (const Frame_Record& f : frames)
        text += Format_Unsigned(f.Stream) + Separator + Format_Unsigned(f.Index) + Separator + Format_Unsigned(f.Offset)
                + Separator + Format_Unsigned(f.Size) + Separator + Digest::Hex(f.Digest) + "\n";
    return text;
}

bool Parse_Frame_List(const std::string& text, Frame_List& list, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    const auto fail = [&](const std::string& why) {
        error = why + " (line " + Format_Unsigned(number) + ")";
        return false;
    };
    if (!std::getline(in, line) || (++number, line != Title_Line)) return fail("not a list of frame digests");
    if (!std::getline(in, line) || (++number, !Starts_With(line, Algorithm_Start))
        || !Hash_Named(line.substr(Algorithm_Start.size()), list.Algorithm))
        return fail("no known algorithm");
    const size_t size = Names_Of(list.Algorithm).Size;
    std::vector<Frame_Record>* file = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Starts_With(line, Columns_Start) || line.empty()) continue;
        if (Starts_With(line, File_Start)) {
            file = &list.Files[line.substr(File_Start.size())];
            file->clear();
            continue;
        }
        const std::vector<std::string> cells = Split(line);
        Frame_Record record;
        uint64_t stream = 0;
        if (!file) return fail("a chunk before the first file");
        if (cells.size() != Cells || !Parse_Number(cells[0], stream) || stream > 99 || !Parse_Number(cells[1], record.Index)
            || !Parse_Number(cells[2], record.Offset) || !Parse_Number(cells[3], record.Size)
            || !Parse_Hex(cells[4], size, record.Digest))
            return fail("not a line of a chunk");
        record.Stream = uint32_t(stream);
        file->push_back(std::move(record));
    }
    return true;
}

std::vector<std::string> Frame_Differences(const std::vector<Frame_Record>& expected,
                                           const std::vector<Frame_Record>& found)
{
    const auto want = By_Stream(expected), got = By_Stream(found);
    std::map<uint32_t, bool> streams;
    for (const auto& s : want) streams[s.first] = true;
    for (const auto& s : got) streams[s.first] = true;
    static const std::vector<const Frame_Record*> None;
    std::vector<std::string> texts;
    for (const auto& s : streams) {
        const auto w = want.find(s.first), g = got.find(s.first);
        const std::vector<const Frame_Record*>& a = w == want.end() ? None : w->second;
        const std::vector<const Frame_Record*>& b = g == got.end() ? None : g->second;
        const size_t total = std::max(a.size(), b.size());
        size_t differ = 0, first = total;
        for (size_t i = 0; i < total; ++i) {
            const bool same = i < a.size() && i < b.size() && a[i]->Size == b[i]->Size && a[i]->Digest == b[i]->Digest;
            if (same) continue;
            if (differ++ == 0) first = i;
        }
        if (differ == 0) continue;
        // Where the chunk is in the file read; past its last chunk, where the
        // list had it.
        const uint64_t offset = first < b.size() ? b[first]->Offset : a[first]->Offset;
        texts.push_back("stream " + Format_Unsigned(s.first) + ": " + Format_Unsigned(differ) + " of "
                        + Format_Unsigned(total) + " chunks differ, the first at index " + Format_Unsigned(first)
                        + " (offset " + Format_Unsigned(offset) + ")");
    }
    return texts;
}

} // namespace korvel
