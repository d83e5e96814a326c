// SPDX-License-Identifier: Apache-2.0
// Reading the real ffmpeg-made files: the trace against an independent walk
// of the file, the order of the movie-data children, the stream digests
// against ffmpeg's, and how little of a large file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "riff/Read_Helper.h"
#include "riff/avi/Avi_Model.h"
#include "support/Real_Files.h"
#include "util/Digest.h"

namespace korvel::test {
namespace {

// One chunk as the trace lists it.
struct Trace_Entry {
    // File offset of the chunk's header, not of its body.
    uint64_t Position;
    // Top-level chunks have depth 1, as in the indentation of the trace.
    size_t Depth;
    std::string Id;
    // Body size plus the 8 header bytes, without a pad byte.
    uint64_t Bytes;
    bool operator==(const Trace_Entry& o) const
    {
        return Position == o.Position && Depth == o.Depth && Id == o.Id && Bytes == o.Bytes;
    }
};

// Lets GoogleTest print readable entries when a comparison fails; positions are in hexadecimal, as
// in the trace.
std::ostream& operator<<(std::ostream& out, const Trace_Entry& e)
{
    return out << std::hex << e.Position << std::dec << " depth " << e.Depth << " '" << e.Id << "' " << e.Bytes;
}

// A small RIFF walker of its own, on std::ifstream: descends into the lists
// the reader gives classes to, never into "movi"; lists every chunk it meets.
class Walker {
public:
    explicit Walker(const std::string& path) : In(path, std::ios::binary)
    {
        In.seekg(0, std::ios::end);
        File_Size = uint64_t(In.tellg());
    }

    std::vector<Trace_Entry> Walk()
    {
        std::vector<Trace_Entry> out;
        Walk_List(0, File_Size, 1, "", out);
        return out;
    }

    // Positions of the chunks directly inside the list body [begin, end).
    std::vector<std::pair<uint64_t, std::string>> Children(uint64_t begin, uint64_t end)
    {
        std::vector<std::pair<uint64_t, std::string>> out;
        uint64_t at = begin;
        while (end - at >= 8) {
            std::string id;
            uint32_t size;
            if (!Header(at, id, size)) break;
            out.emplace_back(at, id);
            at += 8 + size + (size & 1);
        }
        return out;
    }

private:
    // Reads the 8-byte header at the given offset and leaves the stream right behind it. Returns
    // false, with id and size unset, if fewer than 8 bytes can be read.
    bool Header(uint64_t at, std::string& id, uint32_t& size)
    {
        char b[8];
        // An earlier read that hit the end of the file leaves error flags set, and with them the
        // next read would fail.
        In.clear();
        In.seekg(std::streamoff(at));
        if (!In.read(b, 8)) return false;
        id.assign(b, 4);
        // The size is stored lowest byte first. The uint8_t casts keep bytes above 0x7F from being
        // sign-extended into the higher bits.
        size = uint32_t(uint8_t(b[4])) | uint32_t(uint8_t(b[5])) << 8 | uint32_t(uint8_t(b[6])) << 16
               | uint32_t(uint8_t(b[7])) << 24;
        return true;
    }

    void Walk_List(uint64_t begin, uint64_t end, size_t depth, const std::string& type, std::vector<Trace_Entry>& out)
    {
        static const std::vector<std::string> Descend = {"", "AVI ", "AVIX", "hdrl", "strl", "odml", "INFO"};
        uint64_t at = begin;
        // The test at < end comes first because skipping a pad byte can put at one past end, where
        // the unsigned subtraction would wrap to a huge value.
        while (at < end && end - at >= 8) {
            std::string id;
            uint32_t size;
            if (!Header(at, id, size)) return;
            if (id == "RIFF" || id == "LIST") {
                char t[4];
                // The stream still stands behind the header that Header just read, so these four
                // bytes are the list type.
                In.read(t, 4);
                const std::string list_type(t, 4);
                out.push_back({at, depth, list_type, uint64_t(size) + 8});
                // A list of another type is recorded but not entered, and so is "hdrl" inside
                // "AVIX". The children start at + 12, behind the type, but end at + 8 + size,
                // because the size field counts the four type bytes.
                if (std::find(Descend.begin(), Descend.end(), list_type) != Descend.end()
                    && !(type == "AVIX" && list_type == "hdrl"))
                    Walk_List(at + 12, at + 8 + size, depth + 1, list_type, out);
            } else {
                out.push_back({at, depth, id, uint64_t(size) + 8});
            }
            // Chunks start at even distances: a 5-byte body takes 8 + 5 + 1 = 14 bytes.
            at += 8 + uint64_t(size) + (size & 1);
        }
    }

    std::ifstream In;
    uint64_t File_Size = 0;
};

// Turns the printed trace back into entries by its column layout. The text must end with a
// newline, since each line is cut at the next one.
std::vector<Trace_Entry> Parse_Trace(const std::string& trace)
{
    std::vector<Trace_Entry> out;
    size_t start = 0;
    while (start < trace.size()) {
        const size_t end = trace.find('\n', start);
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        const size_t space = line.find(' ');
        Trace_Entry e;
        e.Position = std::stoull(line.substr(0, space), nullptr, 16);
        const size_t id_at = line.find_first_not_of(' ', space + 1);
        // One blank follows the position and each level below the first adds five. With the
        // position ending at column 8 and the id at column 14, the depth is (14 - 8 - 1) / 5 + 1 =
        // 2.
        e.Depth = (id_at - space - 1) / 5 + 1;
        const size_t paren = line.rfind(" (");
        // Ids above depth 4 are followed by fill blanks that line up the size column. Cutting
        // exactly that number, 10 at depth 2, keeps blanks that belong to the id, as in "AVI ".
        const size_t trailing = e.Depth < 4 ? 5 * (4 - e.Depth) : 0;
        e.Id = line.substr(id_at, paren - id_at - trailing);
        e.Bytes = std::stoull(line.substr(paren + 2));
        out.push_back(e);
    }
    return out;
}

// The trace without the lines of chunks inside "movi" lists.
std::vector<Trace_Entry> Outside_Movi(const std::vector<Trace_Entry>& entries)
{
    std::vector<Trace_Entry> out;
    size_t movi_depth = 0;
    for (const Trace_Entry& e : entries) {
        // Zero means that no "movi" list is open. An entry at the same or a smaller depth closes
        // the list and is kept.
        if (movi_depth && e.Depth > movi_depth) continue;
        movi_depth = e.Id == "movi" ? e.Depth : 0;
        out.push_back(e);
    }
    return out;
}

std::vector<Real> All_Reals()
{
    std::vector<Real> all;
    for (const Real_Info& info : Real_Catalog()) all.push_back(info.Kind);
    return all;
}

std::string Kind_Name(Real kind)
{
    for (const Real_Info& info : Real_Catalog())
        if (info.Kind == kind) {
            std::string name = info.Name;
            // Cut before the file extension, because GoogleTest allows no dot in a parameter name.
            return name.substr(0, name.find('.'));
        }
    return "unknown";
}

class Read_Real : public ::testing::TestWithParam<Real> {
protected:
    void SetUp() override
    {
        std::string why;
        Path = Real_File(GetParam(), &why);
        // Skipping in SetUp also keeps the test body from running, so the tests can count on a
        // nonempty Path.
        if (Path.empty()) GTEST_SKIP() << why;
    }
    std::string Path;
};

TEST_P(Read_Real, Trace_Matches_An_Independent_Walk)
{
    const Read_Result r = Read_Riff(Path);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    const std::vector<Trace_Entry> traced = Outside_Movi(Parse_Trace(r.Root->Shared->Trace.str()));
    const std::vector<Trace_Entry> walked = Outside_Movi(Walker(Path).Walk());
    EXPECT_EQ(traced, walked);
    ASSERT_GE(traced.size(), 4u);
    // Bytes is compared with itself here, so this checks just position, depth and id; the size is
    // covered by the comparison with the walk.
    EXPECT_EQ(traced[0], (Trace_Entry{0, 1, "AVI ", traced[0].Bytes}));
    EXPECT_EQ(traced[1].Id, "hdrl");
    EXPECT_EQ(traced[2].Id, "avih");
}

// Part of the movie data is visited: the first data chunk of the file, and
// every standard index chunk the super indexes name, with a placeholder for
// each gap before, between and after them.
TEST_P(Read_Real, Movie_Data_Is_Visited_Selectively)
{
    const Read_Result r = Read_Riff(Path);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    const Riff_Global& g = *r.Root->Shared;
    ASSERT_FALSE(Avi_Of(g).Movi_Chunks.empty());
    Walker walker(Path);
    // Kept across the lists: once the first data chunk has been found, later "movi" lists are
    // expected to show index chunks and placeholders alone.
    bool first_frame_seen = false;
    for (const Riff_Base* movi : Avi_Of(g).Movi_Chunks) {
        SCOPED_TRACE(movi->Chunk.File_Offset);
        const uint64_t body = movi->Chunk.File_Offset + movi->Header_Size();
        // From the walk: the chunks up to the first data chunk of the file,
        // and the standard index chunks after it.
        std::vector<std::pair<uint64_t, std::string>> visited, indexes;
        for (const auto& [position, id] : walker.Children(body, movi->End())) {
            if (!first_frame_seen) {
                visited.emplace_back(position, id);
                first_frame_seen = id.size() == 4 && (id.substr(2) == "dc" || id.substr(2) == "wb" || id.substr(2) == "db" || id.substr(2) == "pc");
            } else if (id.substr(0, 2) == "ix") {
                indexes.emplace_back(position, id);
            }
        }

        std::vector<std::pair<uint64_t, std::string>> read;
        uint64_t next = body;
        for (const auto& child : movi->Children) {
            // Each child must start where the one before it ended, pad byte included, so the
            // children cover the list body without gap or overlap.
            EXPECT_EQ(child->Chunk.File_Offset, next);
            next = child->Chunk.File_Offset + child->Total_Size();
            read.emplace_back(child->Chunk.File_Offset, child->Chunk.NoHeader ? "raw" : Id_Text(child->Chunk.Id));
        }
        EXPECT_EQ(next, movi->End());

        // Stops here if there are too few children, since std::equal would otherwise read past the
        // end of read.
        ASSERT_GE(read.size(), visited.size());
        EXPECT_TRUE(std::equal(visited.begin(), visited.end(), read.begin()));
        std::vector<std::pair<uint64_t, std::string>> tail_indexes;
        for (size_t i = visited.size(); i < read.size(); ++i) {
            if (read[i].second != "raw") {
                tail_indexes.push_back(read[i]);
            } else if (i > visited.size()) {
                EXPECT_NE(read[i - 1].second, "raw") << "two placeholders in a row";
            }
        }
        EXPECT_EQ(tail_indexes, indexes);
        for (const auto& index : tail_indexes)
            EXPECT_NE(std::find(Avi_Of(g).Index_Offsets.begin(), Avi_Of(g).Index_Offsets.end(), index.first), Avi_Of(g).Index_Offsets.end());
    }
    EXPECT_TRUE(first_frame_seen);
}

TEST_P(Read_Real, Stream_Digests_Equal_Ffmpeg_Streamhash)
{
    Read_Options hash;
    hash.Md5_Generate = true;
    const Read_Result r = Read_Riff(Path, hash);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    std::vector<std::string> digests;
    // A stream without a digest is left out. The rest keep the order of the stream formats, so the
    // comparison also checks number and order.
    for (const auto& format : Avi_Of(*r.Root->Shared).Stream_Formats)
        if (format->Data_Digest) digests.push_back(Digest::Hex(format->Data_Digest->Final()));
    EXPECT_EQ(digests, Streamhash(Path));
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Read_Real, ::testing::ValuesIn(All_Reals()),
                         [](const ::testing::TestParamInfo<Real>& info) { return Kind_Name(info.param); });

TEST(Read_Real_Large, OpenDml_File_Reads_Little_Without_Hashing)
{
    std::string why;
    const std::string path = Real_File(Real::OpenDML, &why);
    if (path.empty()) GTEST_SKIP() << why;
    const Read_Result r = Read_Riff(path);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    const Riff_Global& g = *r.Root->Shared;
    // The limit is 1 MiB, 1048576 bytes, for the whole read.
    EXPECT_LT(g.Input.Bytes_Read(), uint64_t(1) << 20);
    EXPECT_TRUE(Avi_Of(g).Dmlh_Seen);
    EXPECT_GE(r.Root->Children.size(), 2u); // "AVI " and at least one "AVIX"
    EXPECT_GT(Avi_Of(g).Movi_Chunks.size(), 1u);
    EXPECT_FALSE(Avi_Of(g).Ix_Chunks.empty());
}

} // namespace
} // namespace korvel::test
