// SPDX-License-Identifier: Apache-2.0
// The node operations shared by all chunk classes: id text, fillers, derived
// sizes, the buffer cursor and the raw placeholders.
#include <gtest/gtest.h>

#include <cstring>

#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Lists.h"

namespace korvel {
namespace {

// Packs the bytes with the first one highest, the order the expected texts below rely on: 'I',
// 'D', 0, 0 becomes 0x49440000.
uint32_t Id_Of_Bytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// Four characters are read without a length check, so the text must have at least four.
uint32_t Id_Of(const char* text)
{
    return Id_Of_Bytes(uint8_t(text[0]), uint8_t(text[1]), uint8_t(text[2]), uint8_t(text[3]));
}

TEST(Read_Id_Text, Four_Three_Two_One_Characters_Or_Hexadecimal)
{
    struct Case {
        uint32_t Id;
        const char* Text;
    };
    // With no zero byte, the four bytes come back as they are. Zero bytes at the end are cut off
    // if the rest is printable, so 'I', 'D', 0, 0 gives "ID". A zero before a nonzero byte, or an
    // unprintable byte together with a zero, gives "0x" and eight uppercase hexadecimal digits.
    const Case cases[] = {
        {Four_CC("MD5 "), "MD5 "},
        {Four_CC("movi"), "movi"},
        {Id_Of_Bytes(0xC3, 0xA9, 0x01, 0x7F), "\xC3\xA9\x01\x7F"}, // four bytes, whatever their values
        {Id_Of_Bytes('I', 'D', 0, 0), "ID"},
        {Id_Of_Bytes('I', 'D', 'X', 0), "IDX"},
        {Id_Of_Bytes('I', 0, 0, 0), "I"},
        {Id_Of_Bytes('A', 'B', 0, 'C'), "0x41420043"},
        {Id_Of_Bytes('A', 0, 'B', 0), "0x41004200"},
        {Id_Of_Bytes('A', 0x1F, 0, 0), "0x411F0000"},   // control character
        {Id_Of_Bytes('A', 0x80, 'B', 0), "0x41804200"}, // negative as a signed byte
        {Id_Of_Bytes(0, 'A', 'B', 'C'), "0x00414243"},
        {0, "0x00000000"},
        {0xDEADBEEF, "\xDE\xAD\xBE\xEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Comparing std::string objects checks the length too, so a result that kept its trailing
        // zero bytes would not pass as "ID".
        EXPECT_EQ(Id_Text(c.Id), std::string(c.Text, std::strlen(c.Text)));
    }
}

TEST(Read_Id_Text, Fillers_Are_Exactly_The_Ten_Ids)
{
    for (const char* id : {"JUNK", "JUNQ", "PAD ", "FILR", "FLLR", "junk", "junq", "pad ", "filr", "fllr"})
        EXPECT_TRUE(Is_Filler(Id_Of(id))) << id;
    // Near misses: mixed case, an underscore in place of the blank, ids of real chunks, and four
    // blanks.
    for (const char* id : {"Junk", "JUNk", "PAD_", "FILL", "LIST", "idx1", "    "})
        EXPECT_FALSE(Is_Filler(Id_Of(id))) << id;
    EXPECT_FALSE(Is_Filler(0));
}

// A node with a body of the given bytes, as Load_Body would leave it.
struct Body_Node {
    // The buffer is one byte longer than Size, and that byte stays uninitialised, so no test may
    // rely on its value.
    explicit Body_Node(const std::string& bytes)
    {
        node.Chunk.Id = Four_CC("test");
        node.Chunk.Size = bytes.size();
        node.Chunk.Buffer.reset(new uint8_t[bytes.size() + 1]);
        std::memcpy(node.Chunk.Buffer.get(), bytes.data(), bytes.size());
    }
    // Must stay declared before node: members are initialised in declaration order, and node takes
    // the address of root and its Shared state.
    Riff root;
    Riff_Base node{&root, root.Shared};
};

// A text body read from a truncated chunk gives what is there, and nothing
// past its end; the cursor stops at the end.
TEST(Read_Buffer_Cursor, Short_Body_Gives_Empty_Text_And_Parks_The_Cursor)
{
    Body_Node b("abcdefg");
    Riff_Base& n = b.node;
    n.Chunk.Cursor = 4; // three bytes left
    // Four bytes do not fit into the three left, so the result is empty rather than "efg", and the
    // cursor goes to 7, not 8.
    EXPECT_EQ(n.Read_Text(4), "");
    EXPECT_EQ(n.Chunk.Cursor, 7u);
    n.Chunk.Cursor = 4;
    EXPECT_EQ(n.Read_Text(3), "efg");
    EXPECT_EQ(n.Chunk.Cursor, 7u);
    n.Chunk.Cursor = 9; // past the end
    EXPECT_EQ(n.Read_Text(1), "");
    EXPECT_EQ(n.Chunk.Cursor, 7u);
}

TEST(Read_Buffer_Cursor, Text_Stops_At_Zero_Byte_And_Writes_Are_Bounded)
{
    // The explicit length is needed because a plain literal would end at its embedded zero, after
    // "ab".
    Body_Node b(std::string("ab\0dXXXXXX", 10));
    Riff_Base& n = b.node;
    EXPECT_EQ(n.Read_Text(4), "ab");
    // The cursor moves by the field width of 4, not by the length of the text; the 'd' behind the
    // zero is dropped.
    EXPECT_EQ(n.Chunk.Cursor, 4u);

    n.Chunk.Cursor = 0;
    n.Write_Text(4, "abcdef");
    // The first write cuts "abcdef" to its field of four; this one fills the rest of its field
    // with zeros, leaving the cursor at 8.
    n.Write_Text(4, "gh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.Chunk.Buffer.get()), 10), std::string("abcdgh\0\0XX", 10));
    n.Write_Text(4, "zzzz"); // two bytes left: nothing written
    EXPECT_EQ(n.Chunk.Cursor, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.Chunk.Buffer.get()) + 8, 2), "XX");
}

TEST(Read_Buffer_Cursor, No_Buffer_Reads_As_Empty)
{
    Riff root;
    Riff_Base n(&root, root.Shared);
    n.Chunk.Size = 100; // a body that was never loaded
    EXPECT_EQ(n.Read_Text(4), "");
    EXPECT_EQ(n.Chunk.Cursor, 100u);
    n.New_Buffer();
    EXPECT_EQ(n.Chunk.Cursor, 0u);
    // The fresh buffer starts with a zero byte, so even a valid read gives empty text.
    EXPECT_EQ(n.Read_Text(8), "");
    n.Chunk.Cursor = 0;
    n.Write_Text(5, "title");
    n.Chunk.Cursor = 0;
    EXPECT_EQ(n.Read_Text(100), "title");
}

TEST(Read_Node_Sizes, Header_Total_And_Depth)
{
    Riff root;
    EXPECT_EQ(root.Depth(), 0u);
    root.Chunk.IsList = true;
    // An id of 0 means no header bytes, even for a node marked as a list.
    EXPECT_EQ(root.Header_Size(), 0u); // id 0

    Riff_Base list(&root, root.Shared);
    list.Chunk.Id = Four_CC("hdrl");
    list.Chunk.IsList = true;
    list.Chunk.Size = 7;
    EXPECT_EQ(list.Header_Size(), 12u);
    // Size leaves out the 12 header bytes: 12 + 7 = 19, rounded up to 20 for the pad byte.
    EXPECT_EQ(list.Total_Size(), 20u);
    EXPECT_EQ(list.Depth(), 1u);

    Riff_Base leaf(&list, root.Shared);
    leaf.Chunk.Id = Four_CC("avih");
    leaf.Chunk.Size = 56;
    EXPECT_EQ(leaf.Header_Size(), 8u);
    EXPECT_EQ(leaf.Total_Size(), 64u);
    EXPECT_EQ(leaf.Depth(), 2u);
    leaf.Chunk.NoHeader = true;
    EXPECT_EQ(leaf.Header_Size(), 0u);
    leaf.Chunk.Size = 5;
    // Padding applies without a header as well: 0 + 5 becomes 6.
    EXPECT_EQ(leaf.Total_Size(), 6u);
}

TEST(Read_Node_Sizes, Insert_Raw_Places_A_Fixed_Placeholder)
{
    Riff root;
    Riff_Base& movi = *root.Children.emplace_back(std::make_unique<Riff_Base>(&root, root.Shared));
    movi.Insert_Raw(0, 100);
    // Inserting at 0 pushes the 100-byte placeholder to index 1, while Index_End appends, hence
    // the order 30, 100, 7.
    movi.Insert_Raw(0, 30);
    movi.Insert_Raw(Index_End, 7);
    ASSERT_EQ(movi.Children.size(), 3u);
    EXPECT_EQ(movi.Children[0]->Chunk.Size, 30u);
    EXPECT_EQ(movi.Children[1]->Chunk.Size, 100u);
    EXPECT_EQ(movi.Children[2]->Chunk.Size, 7u);
    const Riff_Base& raw = *movi.Children[1];
    EXPECT_TRUE(raw.Chunk.NoHeader);
    EXPECT_FALSE(raw.Chunk.IsMovable);
    EXPECT_EQ(raw.Chunk.Id, 0u);
    EXPECT_EQ(raw.Chunk.Buffer, nullptr);
    EXPECT_EQ(raw.Parent, &movi);
    EXPECT_EQ(raw.Shared, root.Shared);
}

TEST(Read_Node_Sizes, Root_Factory_Makes_The_Two_Top_Level_Lists)
{
    Riff root;
    std::unique_ptr<Riff_Base> child;
    size_t index = Index_End;
    root.Create_Sub(Four_CC("AVI "), child, index);
    ASSERT_NE(dynamic_cast<Riff_AVI_*>(child.get()), nullptr);
    EXPECT_TRUE(child->Chunk.IsList);
    EXPECT_EQ(child->Chunk.Id, Four_CC("AVI "));
    EXPECT_EQ(child->Parent, &root);
    EXPECT_EQ(child->Shared, root.Shared);

    // Emptied first, so that a child left over from the previous call cannot satisfy the next
    // check.
    child.reset();
    root.Create_Sub(Four_CC("AVIX"), child, index);
    ASSERT_NE(dynamic_cast<Riff_AVIX*>(child.get()), nullptr);
    EXPECT_TRUE(child->Chunk.IsList);

    child.reset();
    // An arbitrary value that shows an unknown id leaves the caller's index untouched.
    index = 5;
    root.Create_Sub(Four_CC("WAVE"), child, index);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(index, 5u);
}

} // namespace
} // namespace korvel
