// SPDX-License-Identifier: Apache-2.0
// Small files built to make the reader work hard: a super index with a hundred
// thousand entries, as many standard index chunks, and more chunks than one
// file may make nodes. Each reads to the right tree, or fails with the cap's
// message before memory runs out.
#include <gtest/gtest.h>

#include <set>

#include "riff/Read_Fixtures.h"
#include "riff/avi/Avi_Model.h"
#include "riff/avi/Index_Layout.h"

namespace korvel::test {
namespace {

constexpr size_t Many = 100000;

// A file whose one video stream has a super index naming `named` chunks of
// the first "movi" list, which holds `chunks` (built from their position).
// The super index is built twice: its size fixes where the movie data start.
struct Named_Chunks_File {
    Bytes File;
    std::set<uint64_t> Named; // file positions the super index names
};

template <typename Make_Chunk>
Named_Chunks_File Make_Named_Chunks(size_t count, uint64_t chunk_size, Make_Chunk make_chunk)
{
    auto build = [&](const std::vector<uint64_t>& positions) {
        const Bytes strl = List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)),
                                         Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)),
                                         Chunk("indx", Indx_Body("00dc", positions))});
        return List("hdrl", {Chunk("avih", Avih(40000, uint32_t(count))), strl});
    };
    const std::vector<uint64_t> placeholder(count, 0);
    const uint64_t first = 12 + build(placeholder).size() + 12; // RIFF header, hdrl, movi header
    Named_Chunks_File f;
    std::vector<uint64_t> positions;
    Bytes movi_body;
    for (size_t i = 0; i < count; ++i) {
        positions.push_back(first + i * chunk_size);
        movi_body += make_chunk();
    }
    f.Named.insert(positions.begin(), positions.end());
    const Bytes movi = "LIST" + U32(uint32_t(4 + movi_body.size())) + "movi" + movi_body;
    f.File = Riff("AVI ", {build(positions), movi});
    return f;
}

std::set<uint64_t> Child_Positions(const Riff_Base& list)
{
    std::set<uint64_t> positions;
    for (const auto& child : list.Children)
        if (!child->Chunk.NoHeader) positions.insert(child->Chunk.File_Offset);
    return positions;
}

const Riff_Base& Movi_Of(const Read_Result& r)
{
    const Riff_Base& avi = *r.Root->Children.at(0);
    return *avi.Children.at(1);
}

TEST(Read_Hostile_Sizes, Every_Data_Chunk_A_Large_Super_Index_Names_Is_Read)
{
    const Named_Chunks_File f = Make_Named_Chunks(Many, 8, [] { return Chunk("00dc", ""); });
    const Read_Result r = Read_Bytes(f.File);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    EXPECT_EQ(Child_Positions(Movi_Of(r)), f.Named);
    EXPECT_EQ(Avi_Of(*r.Root->Shared).First_Frame_Offset, *f.Named.begin());
}

TEST(Read_Hostile_Sizes, Every_Standard_Index_A_Large_Super_Index_Names_Is_Read)
{
    const Bytes ix = Chunk("ix00", Ix_Body("00dc", 0, {}));
    ASSERT_EQ(ix.size(), 8 + Ix_Entries_At);
    const Named_Chunks_File f = Make_Named_Chunks(Many, ix.size(), [&] { return ix; });
    const Read_Result r = Read_Bytes(f.File);
    ASSERT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    std::set<uint64_t> read;
    for (const Riff_Base* node : Avi_Of(*r.Root->Shared).Ix_Chunks) read.insert(node->Chunk.File_Offset);
    EXPECT_EQ(read, f.Named);
    EXPECT_EQ(Child_Positions(Movi_Of(r)), f.Named);
}

// The cap counts every node the reader makes, whatever list it is in.
struct Cap_Case {
    const char* Name;
    size_t Filler_Chunks; // empty JUNK chunks in the "AVI " list
    size_t Frames;        // empty data chunks in "movi", all read when hashing
    bool Md5;
    uint64_t Limit;
    const char* What; // empty: the read succeeds
};

// Nodes apart from the chunks counted above: "AVI ", hdrl, avih, strl,
// strh, strf, movi.
constexpr uint64_t Frame_Nodes = 7;

const Cap_Case Cap_Cases[] = {
    {"Fillers_Up_To_The_Cap", 993, 0, false, 1000, ""},
    {"Fillers_One_Past_The_Cap", 994, 0, false, 1000, "invalid AVI (more than 1000 chunks)"},
    {"Hashed_Frames_Up_To_The_Cap", 0, 1000 - Frame_Nodes, true, 1000, ""},
    {"Hashed_Frames_One_Past_The_Cap", 0, 1001 - Frame_Nodes, true, 1000, "invalid AVI (more than 1000 chunks)"},
    // Without hashing only the first frame is a node; the rest is one placeholder.
    {"Frames_Not_Hashed_Stay_Below_The_Cap", 0, 2000, false, 1000, ""},
};

class Read_Node_Cap : public ::testing::TestWithParam<Cap_Case> {};

TEST_P(Read_Node_Cap, Fails_With_Invalid_Avi_Past_The_Cap)
{
    const Cap_Case& c = GetParam();
    std::vector<Bytes> frames(c.Frames, Chunk("00dc", ""));
    std::vector<Bytes> avi = {List("hdrl", {Chunk("avih", Avih(40000, 1)), Video_Strl()})};
    for (size_t i = 0; i < c.Filler_Chunks; ++i) avi.push_back(Chunk("JUNK", ""));
    avi.push_back(List("movi", frames));
    Read_Options options;
    options.Md5_Generate = c.Md5;
    options.Node_Limit = c.Limit;
    const Read_Result r = Read_Bytes(Riff("AVI ", avi), options);
    EXPECT_EQ(r.What, c.What);
    EXPECT_EQ(r.Outcome, *c.What ? Read_Outcome::Valid : Read_Outcome::Ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, Read_Node_Cap, ::testing::ValuesIn(Cap_Cases),
                         [](const ::testing::TestParamInfo<Cap_Case>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
