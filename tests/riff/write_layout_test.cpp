// SPDX-License-Identifier: Apache-2.0
// How a save lays the chunk tree out: fillers that absorb a size change,
// gaps filled in front of the fixed movie data, the full rewrite with its
// reserved filler space, and the 4 GiB limit of the first RIFF list. Each
// crafted file is saved and compared byte for byte with the file expected.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "riff/Riff_Base.h"
#include "save/Save.h"
#include "save/Save_Steps.h"
#include "riff/avi/Avi_Meta.h"
#include "util/Four_CC.h"

namespace korvel::test {
namespace {

enum class Mode {
    In_Place,
    Rewrite
};

struct Layout_Case {
    const char* Name;
    Bytes Original;
    std::vector<Edit> Edits;
    Bytes Expected;
    Mode Expected_Mode;
};

const std::string Xml_Long = "<x>" + std::string(194, 'p') + "</x>"; // 201 bytes
const std::string Xml_Short = "<x>" + std::string(94, 'q') + "</x>"; // 101 bytes

// An AVIX list of 16 MiB: large lists keep their place in an in-place save.
const Bytes& Large_Avix()
{
    static const Bytes avix = Riff("AVIX", {List("movi", {Chunk("00dc", Text(0x1000000, 'c'))})});
    return avix;
}

std::vector<Layout_Case> Layout_Cases()
{
    const Bytes inam20 = Chunk("INAM", Text(20, 'x'));
    const Bytes inam30 = Chunk("INAM", Text(30, 'y'));
    return {
        {"a filler in the list absorbs the growth",
         Avi_With({Info({inam20, Junk(100)})}),
         {{"INAM", std::string(30, 'y')}},
         Avi_With({Info({inam30, Junk(90)})}),
         Mode::In_Place},
        {"an odd new length takes its padding byte from the filler",
         Avi_With({Info({inam20}), Junk(100)}),
         {{"INAM", std::string(21, 'y')}},
         Avi_With({Info({Chunk("INAM", Text(21, 'y'))}), Junk(98)}),
         Mode::In_Place},
        {"a filler smaller than the growth goes, the gap left before movi is too small",
         Avi_With({Info({inam20, Junk(4)})}),
         {{"INAM", std::string(30, 'y')}},
         Avi_With({Info({inam30}), Junk(65536)}),
         Mode::Rewrite},
        {"a shrink opens a gap before movi that a new filler fills",
         Avi_With({Info({Chunk("IART", Text(10, 'r')), Chunk("INAM", Text(120, 'x'))})}),
         {{"INAM", std::string(20, 'z')}},
         Avi_With({Info({Chunk("IART", Text(10, 'r')), Chunk("INAM", Text(20, 'z'))}), Junk(92)}),
         Mode::In_Place},
        {"a gap below 8 bytes before movi cannot be filled",
         Avi_With({Info({Chunk("INAM", Text(24, 'x'))})}),
         {{"INAM", std::string(20, 'z')}},
         Avi_With({Info({Chunk("INAM", Text(20, 'z'))}), Junk(65536)}),
         Mode::Rewrite},
        {"a shrink at the end of the file truncates it",
         Avi_With({}, {Chunk("_PMX", Xml_Long)}),
         {{"xmp", Xml_Short}},
         Avi_With({}, {Chunk("_PMX", Xml_Short)}),
         Mode::In_Place},
        {"growth at the end of the file extends it",
         Avi_With({}),
         {{"tc_a", "01:00:00:00"}},
         Avi_With({}, {List("Tdat", {Chunk("tc_A", "01:00:00:00" + Zeros(7))})}),
         Mode::In_Place},
        {"an unknown top-level RIFF list is written back as LIST in a full rewrite",
         Join({Avi_With({Info({inam20})}), Riff("ABCD", {Chunk("abcd", "12345678")})}),
         {{"INAM", std::string(30, 'y')}},
         Join({Avi_With({Info({inam30}), Junk(65536)}, {Junk(65536)}), List("ABCD", {Chunk("abcd", "12345678")})}),
         Mode::Rewrite},
        {"a new chunk is absorbed by the filler behind its list",
         Avi_With({Info({inam20}), Junk(100)}),
         {{"IART", "abcdefghij"}},
         Avi_With({Info({inam20, Chunk("IART", "abcdefghij")}), Junk(82)}),
         Mode::In_Place},
        {"a new INFO list goes after hdrl, into the filler there",
         Avi_With({Junk(100)}),
         {{"INAM", "abcd"}},
         Avi_With({Info({Chunk("INAM", "abcd")}), Junk(76)}),
         Mode::In_Place},
        {"an emptied chunk goes and its list stays",
         Avi_With({Info({Chunk("IART", Text(10, 'r')), inam20}), Junk(100)}),
         {{"INAM", ""}},
         Avi_With({Info({Chunk("IART", Text(10, 'r'))}), Junk(128)}),
         Mode::In_Place},
        {"an emptied list goes with its last chunk",
         Avi_With({Info({inam20}), Junk(100)}),
         {{"INAM", ""}},
         Avi_With({Junk(140)}),
         Mode::In_Place},
        {"a gap before a fixed AVIX list is filled at the end of the AVI list",
         Join({Avi_With({}, {Chunk("_PMX", Xml_Long)}), Large_Avix()}),
         {{"xmp", ""}},
         Join({Avi_With({}, {Junk(202)}), Large_Avix()}),
         Mode::In_Place},
        {"a new chunk goes in front of a headerless region at the end of its list",
         Avi_With({}, {Zeros(16)}),
         {{"tc_a", "01:00:00:00"}},
         Avi_With({}, {List("Tdat", {Chunk("tc_A", "01:00:00:00" + Zeros(7))}), Zeros(16)}),
         Mode::In_Place},
        {"a list holding only fillers after the removal goes too",
         Avi_With({Info({inam20, Junk(20)}), Junk(100)}),
         {{"INAM", ""}},
         Avi_With({Junk(168)}),
         Mode::In_Place},
        {"a filler further on takes the growth, the chunk in between moves",
         Avi_With({Info({inam20}), Chunk("abcd", Text(10, 'k')), Junk(100)}),
         {{"INAM", std::string(30, 'y')}},
         Avi_With({Info({inam30}), Chunk("abcd", Text(10, 'k')), Junk(90)}),
         Mode::In_Place},
        {"a filler in the header list takes the growth, a new filler in front of movi what is left",
         Avi_With({Info({inam20})}, {}, 10, {Junk(100)}),
         {{"INAM", std::string(30, 'y')}},
         Avi_With({Info({inam30}), Junk(90)}),
         Mode::In_Place},
        {"the nearest fillers to movi go first, the others stay",
         Avi_With({Info({inam20}), Chunk("abcd", Text(10, 'k')), Junk(100)}, {}, 10, {Junk(40)}),
         {{"INAM", std::string(30, 'y')}},
         Avi_With({Info({inam30}), Chunk("abcd", Text(10, 'k')), Junk(90)}, {}, 10, {Junk(40)}),
         Mode::In_Place},
        {"a new chunk of a file that goes on in AVIX lists goes in front of its movie data",
         Join({Avi_With({Junk(100)}), Large_Avix()}),
         {{"tc_a", "01:00:00:00"}},
         Join({Avi_With({List("Tdat", {Chunk("tc_A", "01:00:00:00" + Zeros(7))}), Junk(62)}), Large_Avix()}),
         Mode::In_Place},
    };
}

void PrintTo(const Layout_Case& c, std::ostream* os) { *os << c.Name; }

class Write_Layout : public ::testing::TestWithParam<Layout_Case> {};

TEST_P(Write_Layout, Saves_The_Expected_Bytes)
{
    const Layout_Case& c = GetParam();
    // The layouts without blocks inserted: the movie data of these files
    // begin in the first block, where blocks inserted at the start would
    // make the room (Write_Layout_Modes).
    const Scoped_Save_Setting no_insert("no-insert");
    Temp_Dir dir;
    const std::string path = dir.File("crafted.avi");
    Write_All(path, c.Original);
    const Save_Mode_Probe probe(path);

    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, c.Edits)) << document.Errors_Text();
    const Bytes saved = Read_All(path);
    EXPECT_EQ(saved.size(), c.Expected.size());
    EXPECT_TRUE(saved == c.Expected) << "saved bytes differ from the expected layout";
    EXPECT_EQ(probe.Was_In_Place(path), c.Expected_Mode == Mode::In_Place);
    EXPECT_FALSE(Has_Temporary(path));
    for (const Edit& edit : c.Edits) EXPECT_EQ(document.Get(edit.Name), edit.Value) << edit.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Write_Layout, ::testing::ValuesIn(Layout_Cases()),
                         [](const ::testing::TestParamInfo<Layout_Case>& info) {
                             std::string name;
                             for (const char* p = info.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A full rewrite reserves 64 KiB of filler in front of the movie data, and
// a second 64 KiB at the end of the first RIFF list when an AVIX list follows.
TEST(Write_Layout_Reserve, Full_Rewrite_Of_A_Megabyte_File)
{
    // Where the file system inserts blocks, they make the room instead.
    const Scoped_Save_Setting no_insert("no-insert");
    const size_t frame = 499900;
    const Bytes original_avi = Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}, {}, frame);
    const Bytes avix = Riff("AVIX", {List("movi", {Chunk("00dc", Text(100, 'c'))})});
    struct Reserve_Case {
        Bytes Original, Expected;
    } cases[] = {
        {original_avi, Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), Junk(65536)}, {}, frame)},
        {Join({original_avi, avix}),
         Join({Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), Junk(65536)}, {Junk(65536)}, frame), avix})},
    };
    // The "AVI " list of the single-list file is about 1,000,000 bytes long.
    ASSERT_NEAR(double(original_avi.size() - 8), 1000000.0, 200.0);
    for (const Reserve_Case& c : cases) {
        Temp_Dir dir;
        const std::string path = dir.File("big.avi");
        Write_All(path, c.Original);
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(30, 'y')}})) << document.Errors_Text();
        EXPECT_TRUE(Read_All(path) == c.Expected);
    }
}

// Trees too large to put on a disk: the layout is computed in memory only.
class Huge_Tree {
public:
    // An "AVI " list holding a 64-byte header chunk, a new 16-byte chunk
    // and a fixed movie list of `movi_size` bytes, so that the in-place
    // layout fails; optionally an "AVIX" list behind it.
    Huge_Tree(uint64_t movi_size, bool with_avix)
    {
        root.Chunk.IsList = true;
        root.Chunk.File_Offset = 0;
        Riff_Base& avi = Add(root, Four_CC("AVI "), true, 0, 0);
        Add(avi, Four_CC("avih"), false, 12, 56).New_Buffer();
        Riff_Base& added = Add(avi, Four_CC("_PMX"), false, Unknown, 8);
        added.New_Buffer();
        Riff_Base& movi = Add(avi, Four_CC("movi"), true, 76, movi_size);
        movi.Chunk.IsMovable = false;
        avi.Chunk.Size = 64 + 12 + movi_size;
        if (with_avix) {
            Riff_Base& avix = Add(root, Four_CC("AVIX"), true, 12 + avi.Chunk.Size, 100);
            avix.Chunk.IsMovable = false;
        }
        root.Chunk.Size = 0;
        for (const auto& child : root.Children) root.Chunk.Size += child->Total_Size();
        root.Global().File_Size = root.Chunk.Size;
    }

    korvel::Riff root;

    Riff_Base& Avi() { return *root.Children.front(); }

private:
    Riff_Base& Add(Riff_Base& parent, uint32_t id, bool list, uint64_t offset, uint64_t size)
    {
        parent.Children.push_back(std::make_unique<Riff_Base>(&parent, &root.Global()));
        Riff_Base& node = *parent.Children.back();
        node.Chunk.Id = id;
        node.Chunk.IsList = list;
        node.Chunk.File_Offset = offset;
        node.Chunk.Size = size;
        return node;
    }
};

TEST(Write_Layout_Reserve, Filler_Before_Movi_Takes_What_Is_Left_Below_The_Budget)
{
    // After the change the list holds 64 + 16 + 12 + movi bytes.
    const uint64_t size = 0xFFFFFFDE - 100;
    Huge_Tree tree(size - 64 - 16 - 12, false);
    const Save_Layout plan = Plan_Save(tree.root);
    EXPECT_FALSE(plan.In_Place);
    const Laid_Node& avi = plan.Layout->Children.at(0);
    ASSERT_EQ(avi.Children.size(), 4u);
    EXPECT_EQ(avi.Children[2].Id, Four_CC("JUNK"));
    EXPECT_EQ(avi.Children[2].Size, 100u);
    EXPECT_EQ(avi.Children[3].Id, Four_CC("movi"));
    EXPECT_EQ(avi.Size, size + 108);
    EXPECT_EQ(avi.Children[3].File_Offset_New, 12u + 64 + 16 + 108);
    // The plan leaves the tree as it was.
    EXPECT_EQ(tree.Avi().Children.size(), 3u);
}

TEST(Write_Layout_Reserve, First_Riff_List_Over_The_Limit_Is_Refused_Before_Writing)
{
    const struct {
        bool With_Avix;
        const char* Message;
    } cases[] = {
        {false, "Creation of OpenDML from non-OpenDML file is not supported"},
        {true, "Moving a frame from AVI chunk to AVIX chunk is not supported"},
    };
    for (const auto& c : cases) {
        // 0xFFFFFFF4 bytes once the new chunk is in: two more than allowed.
        Huge_Tree tree(0xFFFFFFF4 - 64 - 16 - 12, c.With_Avix);
        try {
            Plan_Save(tree.root);
            ADD_FAILURE() << "no exception";
        } catch (const exception_write& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// The laid-out size decides the reserve, not a size left over from the
// modification path: a list that only fits without a reserve gets none.
TEST(Write_Layout_Reserve, No_Reserve_When_The_Laid_Out_List_Leaves_No_Room)
{
    Huge_Tree tree(0xFFFFFFE0 - 64 - 16 - 12, false);
    tree.Avi().Chunk.Size = 1000; // stale
    const Save_Layout plan = Plan_Save(tree.root);
    EXPECT_FALSE(plan.In_Place);
    EXPECT_EQ(plan.Layout->Children.at(0).Size, 0xFFFFFFE0u);
    EXPECT_EQ(plan.Layout->Children.at(0).Children.size(), 3u);
}

// Growth that no filler can take, in a file whose movie data start beyond
// the first block: a block inserted at the boundary in front of them makes
// room, and the chunk with bytes on both sides of the boundary is written
// again. The movie data and the index behind them are not written.
TEST(Write_Layout_Modes, Blocks_Inserted_In_Front_Of_The_Movie_Data)
{
    Temp_Dir dir;
    if (!Inserts_Blocks(dir.Path)) GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    const Bytes across = Chunk("abcd", Text(5000, 'k')); // from below 4096 to beyond it
    const Bytes original = Avi_With({Info({Chunk("INAM", Text(20, 'x'))}), across});
    const Bytes expected = Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), across, Junk(4096 - 10 - 8)});
    const std::string path = dir.File("crafted.avi");
    Write_All(path, original);
    const Save_Mode_Probe probe(path);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(30, 'y')}})) << document.Errors_Text();
    EXPECT_TRUE(Read_All(path) == expected);
    EXPECT_TRUE(probe.Was_In_Place(path));
    EXPECT_FALSE(Has_Temporary(path));

    // Forbidden, the same growth is a full rewrite.
    Write_All(path, original);
    const Scoped_Save_Setting no_insert("no-insert");
    Riff_Document again;
    ASSERT_TRUE(Save_With(again, path, {{"INAM", std::string(30, 'y')}})) << again.Errors_Text();
    EXPECT_TRUE(Read_All(path) == Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), across, Junk(65536)}));
}

// The same growth in a file whose movie data begin inside the first block
// (as VLC lays its files out): the block goes in at the start of the file,
// and the RIFF header and every chunk in front of the movie data are
// written again in it, a filler there too small for the growth giving its
// room to the new one in front of the movie data.
TEST(Write_Layout_Modes, Blocks_Inserted_At_The_Start_When_The_Movie_Data_Begin_In_The_First_Block)
{
    Temp_Dir dir;
    if (!Inserts_Blocks(dir.Path)) GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    const struct {
        const char* Name;
        Bytes Original, Expected;
    } cases[] = {
        {"no filler", Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}),
         Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), Junk(4096 - 10 - 8)})},
        {"a filler too small", Avi_With({Info({Chunk("INAM", Text(20, 'x')), Junk(4)})}),
         Avi_With({Info({Chunk("INAM", Text(30, 'y'))}), Junk(4096 - 10 - 8 + 12)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_LT(c.Original.size(), 4096u);
        const std::string path = dir.File("front.avi");
        Write_All(path, c.Original);
        const Save_Mode_Probe probe(path);
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(30, 'y')}})) << document.Errors_Text();
        EXPECT_TRUE(Read_All(path) == c.Expected);
        EXPECT_TRUE(probe.Was_In_Place(path));
        EXPECT_FALSE(Has_Temporary(path));
    }
}

// The output tells a write the disk refused from a tree that does not add
// up to the sizes its headers declare; the messages of both stay one.
TEST(Write_Layout_Modes, Output_Tells_A_Failed_Write_From_A_Tree_That_Does_Not_Add_Up)
{
    Temp_Dir dir;
    const std::string path = dir.File("crafted.avi");
    Write_All(path, Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}));
    Riff_Document document;
    ASSERT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
    korvel::Riff& root = *document.Chunks;
    Save_Layout plan = Plan_Save(root);
    ASSERT_TRUE(root.Global().Input.Open(path, File::Mode::Read));

    File full;
    if (!full.Open("/dev/full", File::Mode::Write_Existing)) GTEST_SKIP() << "no /dev/full here";
    Output_Sink to_full(full, root.Global().Input, 0, 0, Unknown);
    EXPECT_EQ(Write_Tree(root, plan, true, to_full), Write_Result::Write_Failed);

    auto broken = std::make_shared<Laid_Node>(*plan.Layout);
    broken->Children.at(0).Size += 2;
    plan.Layout = broken;
    Output_Sink dry(true);
    EXPECT_EQ(Write_Tree(root, plan, true, dry), Write_Result::Inconsistent);
}

// A chunk that would move in place but whose bytes are not in memory (only
// the file being overwritten holds them) sends the save to the temporary file.
TEST(Write_Layout_Modes, Chunk_Not_In_Memory_Is_Never_Moved_In_Place)
{
    korvel::Riff root;
    root.Chunk.IsList = true;
    root.Chunk.File_Offset = 0;
    auto add = [&](Riff_Base& parent, uint32_t id, bool list, uint64_t offset, uint64_t size) -> Riff_Base& {
        parent.Children.push_back(std::make_unique<Riff_Base>(&parent, &root.Global()));
        Riff_Base& node = *parent.Children.back();
        node.Chunk.Id = id;
        node.Chunk.IsList = list;
        node.Chunk.File_Offset = offset;
        node.Chunk.Size = size;
        return node;
    };
    Riff_Base& avi = add(root, Four_CC("AVI "), true, 0, 116);
    add(avi, Four_CC("_PMX"), false, Unknown, 8).New_Buffer();
    add(avi, Four_CC("abcd"), false, 12, 100); // no buffer
    root.Chunk.Size = 128;
    root.Global().File_Size = 112;
    EXPECT_FALSE(Plan_Save(root).In_Place);

    // With its bytes in memory the same move is made in place.
    avi.Children[1]->New_Buffer();
    avi.Chunk.Size = 116;
    EXPECT_TRUE(Plan_Save(root).In_Place);
}

// A chunk named like a list but without a list header ("INFO" as a plain
// chunk) takes no chunks: they would be written in place of its body. It
// stays as it was, an unknown chunk, and the value goes into a real list.
TEST(Write_Modify, Plain_Chunk_Takes_No_Children)
{
    const Bytes plain = Chunk("INFO", "abcdefgh");
    const Bytes original = Avi_With({plain, Junk(100)});
    Temp_Dir dir;
    const std::string path = dir.File("crafted.avi");
    Write_All(path, original);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"INAM", "title"}}));
    EXPECT_EQ(document.Get("INAM"), "title");
    const Bytes saved = Read_All(path);
    EXPECT_NE(saved.find(plain), Bytes::npos);
    EXPECT_NE(saved.find(List("INFO", {Chunk("INAM", "title")})), Bytes::npos);
}

// The modification path on its own: an empty value creates nothing.
TEST(Write_Modify, Empty_Value_Creates_No_Chunk_And_No_List)
{
    const struct {
        const char* Name;
        Bytes File;
    } cases[] = {
        {"in an existing list", Avi_With({Info({Chunk("INAM", Text(20, 'x'))}), Junk(100)})},
        {"without a list", Avi_With({Junk(100)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("crafted.avi");
        Write_All(path, c.File);
        Riff_Document document;
        ASSERT_TRUE(document.Open(path) && document.IsParsed);
        korvel::Riff& root = *document.Chunks;
        Riff_Base& avi = *root.Children.front();
        const size_t children = avi.Children.size();
        const uint64_t size = avi.Chunk.Size;
        root.Modify_Sub(document.Values, Four_CC("AVI "), Four_CC("INFO"), Four_CC("IART"));
        EXPECT_EQ(avi.Children.size(), children);
        EXPECT_EQ(avi.Chunk.Size, size);
        for (const auto& child : avi.Children)
            if (child->Chunk.Id == Four_CC("INFO")) {
                EXPECT_EQ(child->Children.size(), 1u);
            }
        // Writing this tree gives the file as it was.
        Save_Session session(root, document.Values, root.Global().Identity, false);
        session.Input.Open(path, File::Mode::Read);
        session.Write();
        EXPECT_TRUE(Read_All(path) == c.File);
    }
}

} // namespace
} // namespace korvel::test
