// SPDX-License-Identifier: Apache-2.0
// The sources the reader reads from besides a file: bytes in memory, a view
// with writes laid over another source (zeros past its end, nothing past
// the view's size), a view with zeros inserted into another source, the
// block cache the commit planner reads through, and the read-ahead the chunk
// walk reads a file through.
// Each must read like a file of the same bytes, from any position and in
// pieces of any size.

#include "util/Memory_Source.h"
#include "util/Patched_View.h"
#include "util/Read_Ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// Everything from `at` to the end, in reads of `piece` bytes.
std::string Read_From(Byte_Source& source, uint64_t at, size_t piece)
{
    std::string out;
    if (!source.Seek(at)) return "seek failed";
    std::string buffer(piece, '\0');
    while (size_t got = source.Read(&buffer[0], piece)) out.append(buffer, 0, got);
    return out;
}

TEST(Byte_Source, Memory_Reads_Like_A_File_Of_The_Same_Bytes)
{
    const std::string bytes = "RIFF\x04\0\0\0AVI ";
    Memory_Source source(Data(bytes), bytes.size());
    EXPECT_EQ(source.Size(), bytes.size());
    for (const size_t piece : {size_t(1), size_t(3), size_t(100)})
        for (const uint64_t at : {uint64_t(0), uint64_t(5), uint64_t(bytes.size())})
            EXPECT_EQ(Read_From(source, at, piece), bytes.substr(size_t(at))) << at << " by " << piece;
    // Past the end a seek succeeds, as on a file, and reads give nothing.
    EXPECT_EQ(Read_From(source, 1000, 4), "");
    EXPECT_EQ(source.Position(), 1000u);
}

// Counts the bytes read from it.
class Counted_Source : public Memory_Source {
public:
    using Memory_Source::Memory_Source;
    size_t Read(void* buffer, size_t n) override
    {
        const size_t got = Memory_Source::Read(buffer, n);
        Reads.push_back(got);
        return got;
    }
    size_t Total() const
    {
        size_t total = 0;
        for (const size_t got : Reads) total += got;
        return total;
    }
    std::vector<size_t> Reads;
};

// The proof of a save reads its header region through the patches that
// hold most of it: the base is read between them only (`Base_Bytes`, in one
// read of the whole view).
TEST(Byte_Source, Patched_View_Lays_Writes_Over_Its_Base)
{
    const std::string base = "0123456789";
    const struct {
        const char* Name;
        std::vector<Patch> Patches;
        uint64_t Size;
        std::string Expected;
        size_t Base_Bytes;
    } cases[] = {
        {"no patch", {}, 10, "0123456789", 10},
        {"patches in any order", {{7, "xy"}, {0, "ab"}}, 10, "ab23456xy9", 6},
        {"a patch across the base's end", {{8, "wxyz"}}, 12, "01234567wxyz", 8},
        {"zeros between the base's end and a patch", {{12, "z"}}, 13, std::string("0123456789\0\0z", 13), 10},
        {"the view cut short of its base", {{2, "ab"}}, 6, "01ab45", 4},
        {"all of it patched", {{0, "abcdefghij"}}, 10, "abcdefghij", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Memory_Source source(Data(base), base.size());
        Patched_View view(source, c.Patches, c.Size);
        EXPECT_EQ(view.Size(), c.Size);
        for (const size_t piece : {size_t(1), size_t(3), size_t(64)})
            for (uint64_t at = 0; at <= c.Size; ++at)
                EXPECT_EQ(Read_From(view, at, piece), c.Expected.substr(size_t(at))) << at << " by " << piece;
        Counted_Source counted(Data(base), base.size());
        Patched_View once(counted, c.Patches, c.Size);
        std::string got(size_t(c.Size), '\0');
        ASSERT_TRUE(once.Seek(0));
        EXPECT_EQ(once.Read(&got[0], got.size()), c.Size);
        EXPECT_EQ(got, c.Expected);
        EXPECT_EQ(counted.Total(), c.Base_Bytes);
    }
}

// A reader that wants less than the head of a file (the proof of a save)
// has the first read of a read ahead no larger than it asks for.
TEST(Byte_Source, Read_Ahead_Reads_The_First_Block_It_Is_Given)
{
    std::string large((size_t(1) << 20) + 100, 'a');
    for (const size_t first : {size_t(0x1000), size_t(0), Read_Ahead_Block * 2}) {
        SCOPED_TRACE(first);
        Counted_Source source(Data(large), large.size());
        Read_Ahead ahead(source, first);
        EXPECT_TRUE(Read_From(ahead, 0, 7) == large);
        ASSERT_FALSE(source.Reads.empty());
        EXPECT_EQ(source.Reads.front(), std::min(std::max(first, size_t(1)), Read_Ahead_Block));
    }
}

TEST(Byte_Source, Inserted_View_Shows_Zeros_Inside_Its_Base)
{
    const std::string base = "0123456789";
    const struct {
        const char* Name;
        uint64_t At, Count;
        std::string Expected;
    } cases[] = {
        {"in the middle", 4, 3, "0123" + std::string(3, '\0') + "456789"},
        {"at the start", 0, 2, std::string(2, '\0') + "0123456789"},
        {"at the end", 10, 2, "0123456789" + std::string(2, '\0')},
        {"nothing inserted", 5, 0, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Memory_Source source(Data(base), base.size());
        Inserted_View view(source, c.At, c.Count);
        EXPECT_EQ(view.Size(), c.Expected.size());
        for (const size_t piece : {size_t(1), size_t(3), size_t(64)})
            for (uint64_t at = 0; at <= c.Expected.size(); ++at)
                EXPECT_EQ(Read_From(view, at, piece), c.Expected.substr(size_t(at))) << at << " by " << piece;
    }
}

TEST(Byte_Source, Cache_Reads_What_Its_Base_Holds_Across_Blocks)
{
    // Larger than a few cache blocks, with no two blocks alike.
    std::string base(0x10000 * 3 + 123, '\0');
    for (size_t i = 0; i < base.size(); ++i) base[i] = char(i * 7 + i / 0x10000);
    Memory_Source source(Data(base), base.size());
    Cached_Source cache(source);
    EXPECT_EQ(cache.Size(), base.size());
    for (const uint64_t at : {uint64_t(0), uint64_t(0xFFFE), uint64_t(0x20001), uint64_t(base.size() - 1)})
        EXPECT_TRUE(Read_From(cache, at, 0x9000) == base.substr(size_t(at))) << at;
    // Read again from the cache, also through a view over it.
    EXPECT_TRUE(Read_From(cache, 0, 5) == base);
    Patched_View view(cache, {{0xFFFF, "ab"}}, base.size());
    std::string expected = base;
    expected.replace(0xFFFF, 2, "ab");
    EXPECT_TRUE(Read_From(view, 0, 0x7000) == expected);
}

// A base that says it is larger than what it can deliver, as a file cut
// short while it is read.
class Cut_Short_Source : public Memory_Source {
public:
    Cut_Short_Source(const uint8_t* data, size_t size, uint64_t claimed) : Memory_Source(data, size), Claimed(claimed) {}
    uint64_t Size() override { return Claimed; }

private:
    uint64_t Claimed;
};

TEST(Byte_Source, Read_Ahead_Reads_What_Its_Base_Holds_In_Any_Order)
{
    // Larger than two of its blocks, with no two blocks alike.
    std::string base((size_t(1) << 21) + 0x9123, '\0');
    for (size_t i = 0; i < base.size(); ++i) base[i] = char(i * 7 + i / 0x10000);
    const size_t pieces[] = {1, 8, 0x1001, 0x180000};
    const uint64_t starts[] = {0, 3, 0xFFF, 0x100001, base.size() - 9, base.size()};
    for (const size_t piece : pieces)
        for (const uint64_t at : starts) {
            Memory_Source source(Data(base), base.size());
            Read_Ahead ahead(source);
            EXPECT_EQ(ahead.Size(), base.size());
            EXPECT_TRUE(Read_From(ahead, at, piece) == base.substr(size_t(at))) << at << " by " << piece;
        }
    // Jumps back and forth, as a walk that skips chunks and returns to an index.
    Memory_Source source(Data(base), base.size());
    Read_Ahead ahead(source);
    for (const uint64_t at : {uint64_t(0x1FFFF0), uint64_t(10), uint64_t(0x100000), uint64_t(0x0FFFFF), uint64_t(5)}) {
        std::string got(0x20, '\0');
        ASSERT_TRUE(ahead.Seek(at));
        const size_t count = ahead.Read(&got[0], got.size());
        EXPECT_EQ(ahead.Position(), at + count);
        EXPECT_TRUE(got.substr(0, count) == base.substr(size_t(at), 0x20)) << at;
    }
}

// Collects what a source hands over.
struct Collected : Byte_Sink {
    void Take(const uint8_t* data, size_t size) override { Bytes.append(reinterpret_cast<const char*>(data), size); }
    std::string Bytes;
};

// Everything from `at` to the end, handed over in pieces of `piece` bytes.
std::string Read_To_From(Byte_Source& source, uint64_t at, size_t piece)
{
    Collected sink;
    if (!source.Seek(at)) return "seek failed";
    while (source.Read_To(sink, piece) == piece) {
    }
    if (source.Position() != at + sink.Bytes.size()) return "position moved on by another count";
    return sink.Bytes;
}

// What is handed over, straight from memory, from the read-ahead's blocks or
// through a working buffer, is what Read reads.
TEST(Byte_Source, Read_To_Hands_Over_What_Read_Reads)
{
    std::string base((size_t(1) << 21) + 0x9123, '\0');
    for (size_t i = 0; i < base.size(); ++i) base[i] = char(i * 7 + i / 0x10000);
    for (const size_t piece : {size_t(1), size_t(0x1001), size_t(0x40000), size_t(0x180000), size_t(1) << 22})
        for (const uint64_t at : {uint64_t(0), uint64_t(3), uint64_t(0x100001), uint64_t(base.size() - 9)}) {
            SCOPED_TRACE(std::to_string(at) + " by " + std::to_string(piece));
            Memory_Source memory(Data(base), base.size());
            EXPECT_TRUE(Read_To_From(memory, at, piece) == base.substr(size_t(at)));
            Memory_Source under_ahead(Data(base), base.size());
            Read_Ahead ahead(under_ahead);
            EXPECT_TRUE(Read_To_From(ahead, at, piece) == base.substr(size_t(at)));
            Memory_Source under_view(Data(base), base.size());
            Patched_View view(under_view, {{0x100000, "xy"}}, base.size());
            std::string patched = base;
            patched.replace(0x100000, 2, "xy");
            EXPECT_TRUE(Read_To_From(view, at, piece) == patched.substr(size_t(at)));
        }
    // A base cut short: the count tells where it ended.
    const std::string bytes = "RIFF\x04\0\0\0AVI LIST";
    Cut_Short_Source source(Data(bytes), bytes.size(), 5000);
    Read_Ahead ahead(source);
    Collected sink;
    ASSERT_TRUE(ahead.Seek(2));
    EXPECT_EQ(ahead.Read_To(sink, 100), bytes.size() - 2);
    EXPECT_EQ(sink.Bytes, bytes.substr(2));
}

TEST(Byte_Source, Read_Ahead_Tells_Where_Its_Base_Ended_Early)
{
    const std::string bytes = "RIFF\x04\0\0\0AVI LIST";
    for (const size_t piece : {size_t(1), size_t(5), size_t(1) << 21}) {
        Cut_Short_Source source(Data(bytes), bytes.size(), 5000);
        Read_Ahead ahead(source);
        EXPECT_EQ(Read_From(ahead, 2, piece), bytes.substr(2)) << piece;
        std::string rest(8, '\0');
        ASSERT_TRUE(ahead.Seek(bytes.size() - 3));
        EXPECT_EQ(ahead.Read(&rest[0], rest.size()), 3u) << piece;
    }
}

} // namespace
} // namespace korvel
