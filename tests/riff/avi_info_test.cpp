// SPDX-License-Identifier: Apache-2.0
// The INFO list: reading its text chunks into the INFO store, and
// rebuilding a chunk body from the store after a change.
#include "riff/avi/Avi_Info.h"

#include <gtest/gtest.h>

#include "tests/riff/avi_meta_read_tree.h"
#include "util/Four_CC.h"

namespace korvel {
namespace {

using namespace korvel::test;

// Pointer to member that picks the INFO store out of Field_Values. The parse tests read a crafted
// file and look at the result through tree.Store and tree.Value with it; the rebuild tests read no
// file, fill the store by hand and run Rebuild_Body on one node.
constexpr auto Info = &Field_Values::Info;

TEST(Avi_Info_Parse, Stores_Each_Chunk_Under_Its_Code)
{
    // The ICMT body carries its length, 6 + 1 + 4 = 11, because Bytes built from the bare literal
    // would end at the NUL and "junk" would never reach the reader.
    Read_Tree tree = Read_Avi_With({List("INFO", {
                                                     Chunk("INAM", Bytes("Night") + Zeros(3)),    // trailing NULs cut
                                                     Chunk("IDIT", "Wed Jan 02 02:03:55 1990\n"), // asctime's line feed dropped
                                                     Chunk("ICMT", Bytes("Reel 4\0junk", 11)),    // cut at the first NUL
                                                     Chunk("IXYZ", "private"),                    // not a known code
                                                     Chunk("JUNK", Zeros(6)),                     // filler: ignored
                                                     Chunk("ISFT", "Lavf59"),
                                                     Chunk("ICRD", ""),
                                                 })});
    ASSERT_EQ(tree.Error, "");
    const Value_Store* store = tree.Store(Info);
    // Fatal, as the lines below dereference the store.
    ASSERT_NE(store, nullptr);
    // The whole map is compared, so a surplus entry fails as well: JUNK must be missing, while the
    // empty ICRD must be there with an empty value.
    const std::map<std::string, std::string> expected = {
        {"INAM", "Night"}, {"IDIT", "Wed Jan 02 02:03:55 1990"}, {"ICMT", "Reel 4"}, {"IXYZ", "private"}, {"ISFT", "Lavf59"}, {"ICRD", ""}};
    EXPECT_EQ(store->Values, expected);
    EXPECT_TRUE(store->History.empty());
    // Only the unknown code is reported; known codes and the filler are not.
    EXPECT_EQ(tree.Global().Unprocessed_Ids, std::set<uint32_t>{Four_CC("IXYZ")});
}

TEST(Avi_Info_Parse, Idit_Line_Feed_Dropped_Only_After_24_Characters)
{
    // The date has 24 characters, and the line feed goes only as the 25th and last one. In the
    // second row the NUL is cut first, 26 bytes to 25, and then the line feed. A line feed after
    // 23 characters, or a second one after the first, leaves the text untouched.
    const struct {
        Bytes body;
        std::string stored;
    } cases[] = {
        {"Wed Jan 02 02:03:55 1990\n", "Wed Jan 02 02:03:55 1990"},
        {Bytes("Wed Jan 02 02:03:55 1990\n\0", 26), "Wed Jan 02 02:03:55 1990"},
        {"Wed Jan 02 02:03:55 1990x", "Wed Jan 02 02:03:55 1990x"},
        {"Wed Jan 02 02:03:55 199\n", "Wed Jan 02 02:03:55 199\n"},
        {"Wed Jan 02 02:03:55 1990\n\n", "Wed Jan 02 02:03:55 1990\n\n"},
    };
    for (const auto& c : cases) {
        Read_Tree tree = Read_Avi_With({List("INFO", {Chunk("IDIT", c.body)})});
        ASSERT_EQ(tree.Error, "");
        EXPECT_EQ(tree.Value(Info, "IDIT"), c.stored) << c.body;
    }
}

TEST(Avi_Info_Parse, Empty_List_Creates_An_Empty_Store)
{
    // The list itself makes the store, not its first field, so an empty list can be told from a
    // missing one.
    Read_Tree tree = Read_Avi_With({List("INFO", {})});
    ASSERT_EQ(tree.Error, "");
    ASSERT_NE(tree.Store(Info), nullptr);
    EXPECT_TRUE(tree.Store(Info)->Values.empty());
}

TEST(Avi_Info_Parse, A_File_Without_Info_Has_No_Store)
{
    Read_Tree tree = Read_Avi_With({});
    ASSERT_EQ(tree.Error, "");
    EXPECT_EQ(tree.Store(Info), nullptr);
}

TEST(Avi_Info_Parse, Duplicates_Stop_The_Read)
{
    // A repeat is found by the chunk's id, known or not. In the last row no field occurs twice;
    // the second list alone is the error.
    const struct {
        std::vector<Bytes> extra;
        const char* error;
    } cases[] = {
        {{List("INFO", {Chunk("ICMT", "a"), Chunk("ICMT", "b")})}, "invalid AVI (2 ICMT chunks)"},
        // An empty first value still counts as present.
        {{List("INFO", {Chunk("INAM", ""), Chunk("INAM", "b")})}, "invalid AVI (2 INAM chunks)"},
        {{List("INFO", {Chunk("IXYZ", "a"), Chunk("IXYZ", "b")})}, "invalid AVI (2 IXYZ chunks)"},
        {{List("INFO", {Chunk("INAM", "a")}), List("INFO", {Chunk("IART", "b")})}, "invalid AVI (2 INFO chunks)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read_Avi_With(c.extra).Error, c.error);
}

TEST(Avi_Info_Parse, Fillers_Inside_The_List_Are_Not_Fields)
{
    // JUNK stands twice here: a repeat that stops the read for a field is accepted for a filler.
    Read_Tree tree = Read_Avi_With({List("INFO", {Chunk("JUNK", "xyz"), Chunk("INAM", "a"), Chunk("JUNK", "xyz"),
                                                  Chunk("PAD ", Zeros(4))})});
    ASSERT_EQ(tree.Error, "");
    EXPECT_EQ(tree.Store(Info)->Values, (std::map<std::string, std::string>{{"INAM", "a"}}));
    EXPECT_TRUE(tree.Global().Unprocessed_Ids.empty());
}

// A chunk of the INFO list on its own, with the store values to rebuild from.
struct Info_Chunk {
    // Node takes Root as parent and shares its state, which is how Rebuild_Body gets at the values
    // put in by Store.
    explicit Info_Chunk(const std::string& id) : Node(&Root, Root.Shared)
    {
        // The first character ends up in the highest byte: "INAM" gives 0x494E414D. The cast keeps
        // a character above 0x7F from spreading its sign over the other bytes.
        for (char c : id) Node.Chunk.Id = (Node.Chunk.Id << 8) | uint8_t(c);
    }
    void Store(const std::string& key, const std::string& value)
    {
        // Made on first use, so a test that never calls Store has no store at all, and repeated
        // calls add keys to the same one.
        if (!Root.Global().Values.Info) Root.Global().Values.Info = std::make_unique<Value_Store>();
        Root.Global().Values.Info->Values[key] = value;
    }
    // The length comes from Size, not from a NUL, since a rebuilt IDIT body ends in one.
    Bytes Body() const { return Bytes(reinterpret_cast<const char*>(Node.Chunk.Buffer.get()), Node.Chunk.Size); }
    // Must stay above Node: members are built in this order and destroyed in reverse, so Root
    // exists before Node points to it and outlives it.
    korvel::Riff Root;
    Riff_AVI__INFO_xxxx Node;
};

TEST(Avi_Info_Rebuild, Body_Is_The_Value_Without_Nul)
{
    // The reverse of the reading rule: a date of exactly 24 characters gets a line feed and a NUL,
    // 26 bytes in all, while 23 or 25 characters are written as they are.
    const struct {
        const char* id;
        std::string value;
        Bytes body;
    } cases[] = {
        {"INAM", "Hello", "Hello"}, // odd: the writer adds the padding byte
        {"ICMT", "line 1\r\nline 2", "line 1\r\nline 2"},
        {"IDIT", "Wed Jan 02 02:03:55 1990", Bytes("Wed Jan 02 02:03:55 1990\n\0", 26)},
        {"IDIT", "Wed Jan 02 02:03:55 199", "Wed Jan 02 02:03:55 199"},
        {"IDIT", "Wed Jan 02 02:03:55 19900", "Wed Jan 02 02:03:55 19900"},
        {"IXYZ", "x", "x"},
    };
    for (const auto& c : cases) {
        Info_Chunk chunk(c.id);
        chunk.Store(c.id, c.value);
        chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
        EXPECT_EQ(chunk.Body(), c.body) << c.id << " " << c.value;
        // Size leaves out the padding byte: 5 for "Hello". The cursor must stand at that same end.
        EXPECT_EQ(chunk.Node.Chunk.Size, c.body.size());
        EXPECT_EQ(chunk.Node.Chunk.Cursor, c.body.size());
        EXPECT_TRUE(chunk.Node.Chunk.Changed);
        EXPECT_TRUE(chunk.Node.Chunk.Size_Changed);
        EXPECT_FALSE(chunk.Node.Chunk.Remove_Pending);
    }
}

TEST(Avi_Info_Rebuild, Lower_Case_Id_Reads_The_Upper_Case_Key)
{
    // Both spellings are stored with different values, so a lookup by the id as written would give
    // "other" and fail.
    Info_Chunk chunk("inam");
    chunk.Store("INAM", "Title");
    chunk.Store("inam", "other");
    chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
    EXPECT_EQ(chunk.Body(), "Title");
}

TEST(Avi_Info_Rebuild, Empty_Or_Absent_Value_Marks_The_Chunk_For_Removal)
{
    // Variant 0 has no store, 1 has an empty value, and 2 has a store without the INAM key.
    for (int variant = 0; variant < 3; ++variant) {
        Info_Chunk chunk("INAM");
        // An old body of three bytes, to show that marking for removal leaves its size alone.
        chunk.Node.Chunk.Size = 3;
        chunk.Node.New_Buffer();
        if (variant == 1) chunk.Store("INAM", "");
        if (variant == 2) chunk.Store("IART", "someone");
        chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
        EXPECT_TRUE(chunk.Node.Chunk.Remove_Pending) << variant;
        EXPECT_FALSE(chunk.Node.Chunk.Changed) << variant;
        EXPECT_EQ(chunk.Node.Chunk.Size, 3u) << variant;
    }
}

TEST(Avi_Info_Create_Sub, Every_Id_Gives_A_Text_Chunk)
{
    korvel::Riff root;
    Riff_AVI__INFO list(&root, root.Shared);
    // JUNK gets a node like the others, so keeping fillers out of the store is not the work of
    // Create_Sub.
    for (uint32_t id : {Four_CC("INAM"), Four_CC("IXYZ"), Four_CC("JUNK")}) {
        std::unique_ptr<Riff_Base> child;
        size_t index = Index_End;
        list.Create_Sub(id, child, index);
        // The cast gives null for a missing child as well as for one of another class, and the
        // fatal check protects the dereferences below.
        ASSERT_NE(dynamic_cast<Riff_AVI__INFO_xxxx*>(child.get()), nullptr);
        EXPECT_EQ(child->Chunk.Id, id);
        EXPECT_FALSE(child->Chunk.IsList);
        EXPECT_EQ(child->Parent, &list);
        EXPECT_EQ(child->Shared, root.Shared);
        EXPECT_EQ(index, Index_End);
    }
}

} // namespace
} // namespace korvel
