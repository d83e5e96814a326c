// SPDX-License-Identifier: Apache-2.0
// Damaged copies of the real files: truncated at many points, with bytes of
// their headers changed. Reading never crashes, ends normally or with one of
// the engine's four exceptions, and never places a chunk outside the chunk
// that encloses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "riff/Read_Helper.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Every child lies inside its parent's body (a headerless region may take
// the parent's padding byte too).
void Expect_Nested(const Riff_Base& node, uint64_t file_size, std::string& bad)
{
    for (const auto& child : node.Children) {
        const uint64_t begin = node.Chunk.File_Offset + node.Header_Size();
        const uint64_t limit = child->Chunk.NoHeader ? node.Chunk.File_Offset + node.Total_Size() : node.End();
        const uint64_t child_end = child->Chunk.File_Offset + child->Header_Size() + child->Chunk.Size;
        if (child->Chunk.File_Offset < begin || child_end < child->Chunk.File_Offset || child_end > limit
            || child_end > file_size + 1)
            bad += Id_Text(child->Chunk.Id) + " at " + std::to_string(child->Chunk.File_Offset) + " to "
                   + std::to_string(child_end) + " in " + Id_Text(node.Chunk.Id) + "; ";
        Expect_Nested(*child, file_size, bad);
    }
}

size_t Headerless(const Riff_Base& node)
{
    size_t n = node.Chunk.NoHeader;
    for (const auto& child : node.Children) n += Headerless(*child);
    return n;
}

// Reads the file and checks the outcome; returns the exception text.
std::string Read_Damaged(const std::string& path, uint64_t real_size, const Read_Options& options)
{
    const Read_Result r = Read_Riff(path, options);
    EXPECT_TRUE(r.Opened);
    EXPECT_NE(r.Outcome, Read_Outcome::Other) << r.What;
    EXPECT_NE(r.Outcome, Read_Outcome::Write) << r.What;
    std::string bad;
    Expect_Nested(*r.Root, options.Stale_Size != Unknown ? options.Stale_Size : real_size, bad);
    EXPECT_EQ(bad, "") << "chunks outside their list";
    // Each byte is read once at most, apart from the 8 bytes read again at a
    // headerless region and the padding tests.
    EXPECT_LE(r.Root->Shared->Input.Bytes_Read(), real_size + 8 * (Headerless(*r.Root) + 1));
    return r.What;
}

// Positions of the header bytes (id, size, list type) of every chunk outside
// "movi", and of the first few chunks inside it.
std::vector<uint64_t> Header_Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const uint64_t size = uint64_t(in.tellg());
    std::vector<uint64_t> out;
    std::vector<std::pair<uint64_t, uint64_t>> lists = {{0, size}};
    int movi_children = 0;
    while (!lists.empty()) {
        auto [at, end] = lists.back();
        lists.pop_back();
        while (end - at >= 8 && at < end) {
            char h[12] = {};
            in.clear();
            in.seekg(std::streamoff(at));
            in.read(h, 12);
            const uint32_t body = uint32_t(uint8_t(h[4])) | uint32_t(uint8_t(h[5])) << 8 | uint32_t(uint8_t(h[6])) << 16
                                  | uint32_t(uint8_t(h[7])) << 24;
            const std::string id(h, 4), type(h + 8, 4);
            const bool list = id == "RIFF" || id == "LIST";
            for (uint64_t i = 0; i < (list ? 12u : 8u); ++i) out.push_back(at + i);
            if (list && type != "movi") lists.push_back({at + 12, std::min<uint64_t>(end, at + 8 + body)});
            if (list && type == "movi" && movi_children == 0) {
                // The first chunks of the movie data, without descending further.
                uint64_t c = at + 12;
                for (; movi_children < 4 && c + 8 <= at + 8 + body; ++movi_children) {
                    char ch[8];
                    in.clear();
                    in.seekg(std::streamoff(c));
                    in.read(ch, 8);
                    for (uint64_t i = 0; i < 8; ++i) out.push_back(c + i);
                    c += 8 + (uint32_t(uint8_t(ch[4])) | uint32_t(uint8_t(ch[5])) << 8 | uint32_t(uint8_t(ch[6])) << 16) + (ch[4] & 1);
                }
            }
            at += 8 + uint64_t(body) + (body & 1);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

class Read_Damaged_Real : public ::testing::TestWithParam<Real> {
protected:
    void SetUp() override
    {
        std::string why;
        Original = Real_File(GetParam(), &why);
        if (Original.empty()) GTEST_SKIP() << why;
        Copy = Dir.File("damaged.avi");
        fs::copy_file(Original, Copy);
        Size = fs::file_size(Copy);
    }
    Temp_Dir Dir;
    std::string Original, Copy;
    uint64_t Size = 0;
};

TEST_P(Read_Damaged_Real, Truncated_Copies)
{
    std::set<uint64_t> cuts;
    for (uint64_t i = 0; i < 40; ++i) cuts.insert(Size * i / 40 + i % 3);
    for (uint64_t at = 0; at < 600; at += 7) cuts.insert(at);
    for (uint64_t at = 1; at <= 9; ++at) cuts.insert(Size - at);
    // From the longest copy down, so that one copy serves every point.
    int plain = 0, stale_cases = 0;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        const uint64_t cut = *it;
        if (cut >= Size) continue;
        SCOPED_TRACE(cut);
        fs::resize_file(Copy, cut);
        // As measured now: the lists run past the end of the file.
        if (!Read_Damaged(Copy, cut, {}).empty()) ++plain;
        // As measured before the file shrank: every late read comes up short.
        Read_Options stale;
        stale.Stale_Size = Size;
        stale.Md5_Generate = cut % 5 == 0;
        if (!Read_Damaged(Copy, cut, stale).empty()) ++stale_cases;
    }
    EXPECT_GT(plain, 0);
    EXPECT_GT(stale_cases, 0);
}

TEST_P(Read_Damaged_Real, Changed_Header_Bytes)
{
    std::vector<uint64_t> positions = Header_Bytes(Copy);
    for (uint64_t at = 0; at < 512; ++at) positions.push_back(at);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

    std::fstream file(Copy, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file);
    int failures = 0;
    for (uint64_t at : positions) {
        if (at >= Size) continue;
        char original;
        file.seekg(std::streamoff(at));
        file.read(&original, 1);
        for (const uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            SCOPED_TRACE(std::to_string(at) + " ^ " + std::to_string(mask));
            const char changed = char(uint8_t(original) ^ mask);
            file.seekp(std::streamoff(at));
            file.write(&changed, 1);
            file.flush();
            Read_Options options;
            options.Accept_NoPadding = mask == 0x80;
            if (!Read_Damaged(Copy, Size, options).empty()) ++failures;
        }
        file.seekp(std::streamoff(at));
        file.write(&original, 1);
        file.flush();
    }
    EXPECT_GT(failures, 0);
    // The restored copy reads cleanly again.
    EXPECT_EQ(Read_Damaged(Copy, Size, {}), "");
}

std::string Kind_Name(Real kind)
{
    for (const Real_Info& info : Real_Catalog())
        if (info.Kind == kind) {
            std::string name = info.Name;
            return name.substr(0, name.find('.'));
        }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Read_Damaged_Real, ::testing::ValuesIn(Small_Reals()),
                         [](const ::testing::TestParamInfo<Real>& info) { return Kind_Name(info.param); });

} // namespace
} // namespace korvel::test
