// SPDX-License-Identifier: Apache-2.0
#include "handler/Frame_Digests.h"

#include <algorithm>

#include "handler/Digest_List.h"
#include "handler/Riff_Document.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Turns frame records into the lines of a digest list and back, and compares the chunks of a file
// with those a list expects. Frame_Chunks takes the records one by one, passes each to an optional
// Frame_Comparison and, if asked, keeps its line for output. The comparison counts per stream as
// records arrive, so the found ones need not be kept, and it words the differences at the end.
// Frame_Verification reports that outcome as errors or as one line of success.
const Digest_List_Kind Frame_Kind = {"frame digests", "stream, index, offset, size", "chunk", 5};
const std::string Separator = ", ";

// Lines are handed to the temporary file in parts of this size: a file of
// millions of chunks costs no more memory than this.
constexpr size_t Lines_In_Memory = size_t(1) << 20;

} // namespace

void Riff_Document::Frame_Verification()
{
    if (!Expected_Frames) return;
    // A comparison that never took place must not pass as success: its list of differences would
    // be empty too.
    if (!Frames || !Frames->Compared()) {
        Error("frame digests, not verified: the list has no chunks of this file");
        return;
    }
    const std::vector<std::string> differences = Frames->Differences();
    if (differences.empty()) {
        Information("frame digests, verified");
        return;
    }
    for (const std::string& difference : differences) Error("frame digests, failed verification, " + difference);
}

std::string Frame_List_Header(Hash_Algorithm algorithm) { return Digest_List_Header(Frame_Kind, algorithm); }

std::string Frame_List_File_Line(const std::string& name) { return Digest_List_File_Line(name); }

std::string Frame_List_Line(const Frame_Record& f)
{
    // The cells must keep the order of Frame_Kind.Columns, which Parse_Frame_List reads by
    // position.
    return Format_Unsigned(f.Stream) + Separator + Format_Unsigned(f.Index) + Separator + Format_Unsigned(f.Offset)
           + Separator + Format_Unsigned(f.Size) + Separator + Digest::Hex(f.Digest) + "\n";
}

std::string Frame_List_Section(const std::string& name, const std::vector<Frame_Record>& frames)
{
    std::string text = Frame_List_File_Line(name);
    for (const Frame_Record& f : frames) text += Frame_List_Line(f);
    return text;
}

bool Parse_Frame_List(const List_Lines& lines, Frame_List& list, std::string& error)
{
    std::vector<Frame_Record>* file = nullptr;
    size_t size = 0;
    Digest_List_Reader reader;
    reader.File = [&](const std::string& name) {
        file = &list.Files[name];
        // A name that comes twice keeps only the chunks of its last section.
        file->clear();
        // The digest size is looked up here, not when the reader is built, because the algorithm
        // is known only after the header is parsed.
        size = Names_Of(list.Algorithm).Size;
    };
    reader.Item = [&](const std::vector<std::string>& cells) {
        Frame_Record record;
        uint64_t stream = 0;
        // The limit of 99 also makes the narrowing to 32 bits below lossless. Records accepted
        // before a refused line stay in `list`.
        if (!Parse_List_Number(cells[0], stream) || stream > 99 || !Parse_List_Number(cells[1], record.Index)
            || !Parse_List_Number(cells[2], record.Offset) || !Parse_List_Number(cells[3], record.Size)
            || !Parse_List_Digest(cells[4], size, record.Digest))
            return false;
        record.Stream = uint32_t(stream);
        file->push_back(std::move(record));
        return true;
    };
    return Parse_Digest_List(lines, Frame_Kind, list.Algorithm, reader, error);
}

Frame_Comparison::Frame_Comparison(const std::vector<Frame_Record>& expected)
{
    // Only pointers are kept, so `expected` must outlive the comparison and not be resized
    // meanwhile.
    for (const Frame_Record& frame : expected) Streams[frame.Stream].Expected.push_back(&frame);
}

void Frame_Comparison::Take(const Frame_Record& found)
{
    Stream& s = Streams[found.Stream];
    // Chunks are paired by their order of arrival within the stream; Index and Offset are not
    // compared. A chunk past the expected ones, or of a stream the list lacks, has no partner and
    // counts as different.
    const uint64_t i = s.Found++;
    const Frame_Record* want = i < s.Expected.size() ? s.Expected[size_t(i)] : nullptr;
    if (want && want->Size == found.Size && want->Digest == found.Digest) return;
    if (s.Differ++ == 0) {
        s.First = i;
        s.First_Offset = found.Offset;
    }
}

std::vector<std::string> Frame_Comparison::Differences() const
{
    std::vector<std::string> texts;
    for (const auto& [number, s] : Streams) {
        uint64_t differ = s.Differ, first = s.First, offset = s.First_Offset;
        // Chunks the list has past the file's last one.
        if (s.Found < s.Expected.size()) {
            // With 10 chunks expected and 8 found, all equal, this gives 2 of 10 differing, the
            // first at index 8, with the offset from the list since the file has no such chunk. A
            // difference that Take met earlier stays the first.
            if (differ == 0) {
                first = s.Found;
                offset = s.Expected[size_t(s.Found)]->Offset;
            }
            differ += s.Expected.size() - s.Found;
        }
        if (differ == 0) continue;
        // Surplus chunks of the file count too: 10 expected and 12 found make a total of 12.
        const uint64_t total = std::max<uint64_t>(s.Expected.size(), s.Found);
        texts.push_back("stream " + Format_Unsigned(number) + ": " + Format_Unsigned(differ) + " of "
                        + Format_Unsigned(total) + " chunks differ, the first at index " + Format_Unsigned(first)
                        + " (offset " + Format_Unsigned(offset) + ")");
    }
    return texts;
}

std::vector<std::string> Frame_Differences(const std::vector<Frame_Record>& expected,
                                           const std::vector<Frame_Record>& found)
{
    Frame_Comparison comparison(expected);
    for (const Frame_Record& frame : found) comparison.Take(frame);
    return comparison.Differences();
}

Frame_Chunks::Frame_Chunks(bool lines, const std::vector<Frame_Record>* expected) : Lines(lines)
{
    if (expected) Comparison = std::make_unique<Frame_Comparison>(*expected);
}

void Frame_Chunks::Take(const Frame_Record& record)
{
    if (Comparison) Comparison->Take(record);
    if (!Lines) return;
    Pending += Frame_List_Line(record);
    // Refused by the temporary file, the lines stay in memory, in order.
    if (Pending.size() >= Lines_In_Memory) Spilled.Take(Pending);
}

bool Frame_Chunks::Lines_To(Byte_Sink& sink)
{
    // The spilled lines are older than those pending, so they must go first to keep the list in
    // order.
    if (!Spilled.Write_To(sink)) return false;
    sink.Take(reinterpret_cast<const uint8_t*>(Pending.data()), Pending.size());
    return true;
}

std::vector<std::string> Frame_Chunks::Differences() const
{
    // Empty both without a comparison and without a difference; Frame_Verification therefore asks
    // Compared() first.
    return Comparison ? Comparison->Differences() : std::vector<std::string>();
}

} // namespace korvel
