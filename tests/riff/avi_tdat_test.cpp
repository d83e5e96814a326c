// SPDX-License-Identifier: Apache-2.0
// The Tdat list: timecode and reel-number chunks read into the Tdat store,
// bytes outside a chunk's character set kept as hexadecimal text, and the
// NUL-filled bodies rebuilt from the store.
#include "riff/avi/Avi_Tdat.h"

#include <gtest/gtest.h>

#include "tests/riff/avi_meta_read_tree.h"
#include "util/Four_CC.h"

namespace korvel {
namespace {

using namespace korvel::test;

// Selects the Tdat store. Its keys are all lower case, "tc_a" for the chunk "tc_A", so the tests
// pass the chunk id and the key separately.
constexpr auto Tdat = &Field_Values::Tdat;

TEST(Avi_Tdat_Parse, Values_By_Character_Set)
{
    // A body within its character set is stored as text without the NULs that follow it. One byte
    // outside the set turns the whole body into upper-case hexadecimal: "12:34" stays as it is in
    // tc_A but becomes 31 32 3A 33 34 in rn_A.
    const struct {
        const char* id;
        Bytes body;
        const char* key;
        std::string stored;
    } cases[] = {
        {"tc_A", Bytes("01:00:00:00") + Zeros(7), "tc_a", "01:00:00:00"},
        {"tc_O", "10:00:00;12", "tc_o", "10:00:00;12"},
        {"rn_A", Bytes("0042") + Zeros(36), "rn_a", "0042"},
        {"rn_O", "", "rn_o", ""},
        // Anything outside the set: every byte, NULs included, in hexadecimal.
        {"tc_O", Bytes("A\0", 2), "tc_o", "4100"},
        {"tc_A", "01:00:00:0x", "tc_a", "30313A30303A30303A3078"},
        {"rn_A", "12:34", "rn_a", "31323A3334"},
        {"rn_O", Bytes("\xFF\x01", 2), "rn_o", "FF01"},
        {"rn_O", ";", "rn_o", "3B"},
        // ':' and ';' belong to the timecode chunks only.
        {"tc_A", "12:34", "tc_a", "12:34"},
        {"tc_A", Zeros(3), "tc_a", ""},
    };
    for (const auto& c : cases) {
        Read_Tree tree = Read_Avi_With({List("Tdat", {Chunk(c.id, c.body)})});
        ASSERT_EQ(tree.Error, "") << c.id;
        EXPECT_EQ(tree.Value(Tdat, c.key), c.stored) << c.id << " " << c.body;
        // One entry only, so the value was not stored under a second key as well.
        EXPECT_EQ(tree.Store(Tdat)->Values.size(), 1u) << c.id;
    }
}

TEST(Avi_Tdat_Parse, One_Chunk_Of_Each_Kind)
{
    // The bodies have the sizes that a rebuild fills up to: 11 + 7 = 18 bytes for the timecodes
    // and 1 + 39 = 40 for the reel numbers.
    Read_Tree tree = Read_Avi_With({List("Tdat", {Chunk("tc_A", Bytes("01:00:00:00") + Zeros(7)), Chunk("tc_O", Bytes("02:00:00:00") + Zeros(7)),
                                                  Chunk("rn_A", Bytes("1") + Zeros(39)), Chunk("rn_O", Bytes("2") + Zeros(39))})});
    ASSERT_EQ(tree.Error, "");
    const std::map<std::string, std::string> expected = {
        {"tc_a", "01:00:00:00"}, {"tc_o", "02:00:00:00"}, {"rn_a", "1"}, {"rn_o", "2"}};
    EXPECT_EQ(tree.Store(Tdat)->Values, expected);
    EXPECT_TRUE(tree.Global().Unprocessed_Ids.empty());
}

TEST(Avi_Tdat_Parse, Other_Chunks_In_The_List_Are_Unprocessed)
{
    // The unknown chunk comes first, to show that the read goes on to the timecode behind it.
    Read_Tree tree = Read_Avi_With({List("Tdat", {Chunk("tc_B", "x"), Chunk("tc_A", "01:00:00:00")})});
    ASSERT_EQ(tree.Error, "");
    EXPECT_EQ(tree.Store(Tdat)->Values, (std::map<std::string, std::string>{{"tc_a", "01:00:00:00"}}));
    EXPECT_EQ(tree.Global().Unprocessed_Ids, std::set<uint32_t>{Four_CC("tc_B")});
}

TEST(Avi_Tdat_Parse, Duplicates_Stop_The_Read)
{
    // A repeat counts even after an empty first chunk, or with another kind in between as in the
    // rn_A row. The lists of the last row are empty, so the second list itself is the error.
    const struct {
        std::vector<Bytes> extra;
        const char* error;
    } cases[] = {
        {{List("Tdat", {Chunk("tc_A", "1"), Chunk("tc_A", "2")})}, "invalid AVI (2 tc_A chunks)"},
        {{List("Tdat", {Chunk("tc_O", ""), Chunk("tc_O", "2")})}, "invalid AVI (2 tc_O chunks)"},
        {{List("Tdat", {Chunk("rn_A", "1"), Chunk("rn_O", "1"), Chunk("rn_A", "1")})}, "invalid AVI (2 rn_A chunks)"},
        {{List("Tdat", {Chunk("rn_O", "x"), Chunk("rn_O", "y")})}, "invalid AVI (2 rn_O chunks)"},
        {{List("Tdat", {}), List("Tdat", {})}, "invalid AVI (2 Tdat chunks)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read_Avi_With(c.extra).Error, c.error);
}

TEST(Avi_Tdat_Create_Sub, One_Class_Per_Chunk_Kind)
{
    korvel::Riff root;
    Riff_AVI__Tdat list(&root, root.Shared);
    // Hands the new node to the caller. In the checks below that temporary lives to the end of the
    // statement, so the pointer taken with get() is still valid for the cast.
    const auto child_of = [&](uint32_t id) {
        std::unique_ptr<Riff_Base> child;
        size_t index = Index_End;
        list.Create_Sub(id, child, index);
        EXPECT_EQ(index, Index_End);
        // Null is an allowed result: it is the answer for an id the list does not know.
        if (child) {
            EXPECT_EQ(child->Chunk.Id, id);
            EXPECT_FALSE(child->Chunk.IsList);
            EXPECT_EQ(child->Parent, &list);
        }
        return child;
    };
    EXPECT_NE(dynamic_cast<Riff_AVI__Tdat_tc_A*>(child_of(Four_CC("tc_A")).get()), nullptr);
    EXPECT_NE(dynamic_cast<Riff_AVI__Tdat_tc_O*>(child_of(Four_CC("tc_O")).get()), nullptr);
    EXPECT_NE(dynamic_cast<Riff_AVI__Tdat_rn_A*>(child_of(Four_CC("rn_A")).get()), nullptr);
    EXPECT_NE(dynamic_cast<Riff_AVI__Tdat_rn_O*>(child_of(Four_CC("rn_O")).get()), nullptr);
    // The match is case-sensitive, so a store key is not accepted as a chunk id. A filler gets no
    // node here, unlike in the INFO list.
    EXPECT_EQ(child_of(Four_CC("tc_a")), nullptr);
    EXPECT_EQ(child_of(Four_CC("JUNK")), nullptr);
}

// One Tdat chunk node of the given kind, rebuilt from a store value.
template <class Node>
struct Tdat_Chunk {
    // The id is set by hand, as no parent list creates this node.
    explicit Tdat_Chunk(uint32_t id) : Chunk_Node(&Root, Root.Shared) { Chunk_Node.Chunk.Id = id; }
    void Store(const std::string& key, const std::string& value)
    {
        // Kept once made, so that a test can put a second key beside the first.
        if (!Root.Global().Values.Tdat) Root.Global().Values.Tdat = std::make_unique<Value_Store>();
        Root.Global().Values.Tdat->Values[key] = value;
    }
    Bytes Body() const
    {
        // Copies by Size, so the NUL fill is part of the comparison.
        return Bytes(reinterpret_cast<const char*>(Chunk_Node.Chunk.Buffer.get()), Chunk_Node.Chunk.Size);
    }
    // Declared first so that it is built before the node that points to it, and destroyed after
    // it.
    korvel::Riff Root;
    // Not called Node, as a member may not reuse the name of the template parameter.
    Node Chunk_Node;
};

struct Rebuild_Case {
    std::string value;
    Bytes body;
};

// Runs each case on a node and store of its own, so no flag or value carries over. The id names
// the chunk and the key its store entry, and the two must belong to the same Node class.
template <class Node>
void Check_Rebuild(uint32_t id, const char* key, const std::vector<Rebuild_Case>& cases)
{
    for (const Rebuild_Case& c : cases) {
        Tdat_Chunk<Node> chunk(id);
        chunk.Store(key, c.value);
        // An unrelated entry, which must not find its way into the body.
        chunk.Store("other", "ignored");
        chunk.Chunk_Node.Rebuild_Body(chunk.Chunk_Node.Shared->Values);
        EXPECT_EQ(chunk.Body(), c.body) << key << " " << c.value;
        EXPECT_TRUE(chunk.Chunk_Node.Chunk.Changed);
        EXPECT_TRUE(chunk.Chunk_Node.Chunk.Size_Changed);
        EXPECT_FALSE(chunk.Chunk_Node.Chunk.Remove_Pending);
    }
}

TEST(Avi_Tdat_Rebuild, Nul_Filled_Up_To_The_Minimum_Size)
{
    // Above the minimum of 40 for reel numbers, and odd.
    const std::string long_reel(45, '7');
    // The minimum is 18: 11 characters get 7 NULs, 18 get none, and 19 are written in full,
    // neither cut nor closed with a NUL.
    Check_Rebuild<Riff_AVI__Tdat_tc_A>(Four_CC("tc_A"), "tc_a",
                                       {{"01:00:00:00", Bytes("01:00:00:00") + Zeros(7)},
                                        {std::string(18, '1'), std::string(18, '1')},
                                        {std::string(19, '1'), std::string(19, '1')}});
    Check_Rebuild<Riff_AVI__Tdat_tc_O>(Four_CC("tc_O"), "tc_o", {{"1", Bytes("1") + Zeros(17)}});
    Check_Rebuild<Riff_AVI__Tdat_rn_A>(Four_CC("rn_A"), "rn_a",
                                       {{long_reel, long_reel}, // odd, no NUL: the writer pads
                                        {"12", Bytes("12") + Zeros(38)}});
    // Values are written as stored; the character set applies to reading only.
    Check_Rebuild<Riff_AVI__Tdat_rn_O>(Four_CC("rn_O"), "rn_o", {{"AB", Bytes("AB") + Zeros(38)}});
}

TEST(Avi_Tdat_Rebuild, Empty_Or_Absent_Value_Marks_The_Chunk_For_Removal)
{
    // Variant 0 has no store, 1 an empty value, and 2 only the entry of another chunk kind.
    for (int variant = 0; variant < 3; ++variant) {
        Tdat_Chunk<Riff_AVI__Tdat_rn_O> chunk(Four_CC("rn_O"));
        if (variant == 1) chunk.Store("rn_o", "");
        if (variant == 2) chunk.Store("rn_a", "123");
        chunk.Chunk_Node.Rebuild_Body(chunk.Chunk_Node.Shared->Values);
        // An empty value is not filled up to 40 NULs; the chunk goes instead.
        EXPECT_TRUE(chunk.Chunk_Node.Chunk.Remove_Pending) << variant;
        EXPECT_FALSE(chunk.Chunk_Node.Chunk.Changed) << variant;
    }
}

} // namespace
} // namespace korvel
