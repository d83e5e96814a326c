// SPDX-License-Identifier: Apache-2.0
// The XML chunks ("_PMX", "aXML", "iXML") carried as opaque text, and the
// "MD5 " chunk: digests stored byte-reversed, one per stream.
#include "riff/avi/Avi_Meta.h"

#include <gtest/gtest.h>

#include "tests/riff/avi_meta_read_tree.h"
#include "util/Four_CC.h"

namespace korvel {
namespace {

using namespace korvel::test;

using Slot = std::unique_ptr<Value_Store> Field_Values::*;

// One row per kind of XML chunk, so that the tests below run the same checks on each: the slot
// picks the store, the key its single entry, and the last field is the exact error for a second
// chunk.
struct Xml_Case {
    const char* id;
    Slot slot;
    const char* key;
    const char* duplicate;
};

// The error text is spelled out because it does not follow from the id: a second "_PMX" is
// reported as XMP.
const Xml_Case Xml_Cases[] = {
    {"_PMX", &Field_Values::Xmp, "xmp", "invalid AVI (2 XMP chunks)"},
    {"aXML", &Field_Values::Axml, "axml", "invalid AVI (2 aXML chunks)"},
    {"iXML", &Field_Values::Ixml, "ixml", "invalid AVI (2 iXML chunks)"},
};

TEST(Avi_Xml_Parse, Body_Cut_At_The_First_Nul)
{
    for (const Xml_Case& c : Xml_Cases) {
        // Line breaks and bytes above 0x7F must come through unchanged; only the NUL ends the
        // text, so "after" is lost.
        const Bytes document = "<x a=\"1\">\r\n\xC3\xA9</x>";
        Read_Tree tree = Read_Avi_With({Chunk(c.id, document + Zeros(1) + "after")});
        ASSERT_EQ(tree.Error, "") << c.id;
        EXPECT_EQ(tree.Value(c.slot, c.key), document) << c.id;
        EXPECT_EQ(tree.Store(c.slot)->Values.size(), 1u);
        EXPECT_TRUE(tree.Global().Unprocessed_Ids.empty());
    }
}

TEST(Avi_Xml_Parse, Empty_Body_Still_Creates_The_Store)
{
    for (const Xml_Case& c : Xml_Cases) {
        Read_Tree tree = Read_Avi_With({Chunk(c.id, "")});
        ASSERT_EQ(tree.Error, "");
        // Value returns "<absent>" without a store or entry, so an empty string here proves that
        // both exist.
        EXPECT_EQ(tree.Value(c.slot, c.key), "") << c.id;
    }
}

TEST(Avi_Xml_Parse, A_Second_Chunk_Stops_The_Read)
{
    for (const Xml_Case& c : Xml_Cases) {
        // Even after an empty first chunk: the store exists.
        EXPECT_EQ(Read_Avi_With({Chunk(c.id, ""), Chunk(c.id, "<b/>")}).Error, c.duplicate);
        // The content plays no part: a different second document is refused just the same.
        EXPECT_EQ(Read_Avi_With({Chunk(c.id, "<a/>"), Chunk(c.id, "<b/>")}).Error, c.duplicate);
    }
    // The three kinds are independent of each other.
    EXPECT_EQ(Read_Avi_With({Chunk("_PMX", "<a/>"), Chunk("aXML", "<b/>"), Chunk("iXML", "<c/>")}).Error, "");
}

TEST(Avi_Xml_Parse_Then_Rebuild, Thousand_Bytes_And_A_Nul_Become_Thousand_Bytes)
{
    // 1001 bytes go in and 1000 are stored. The rebuild does not put the NUL back, so the new body
    // has 1000 bytes too.
    const Bytes text(1000, 'x');
    Read_Tree tree = Read_Avi_With({Chunk("iXML", text + Zeros(1))});
    ASSERT_EQ(tree.Error, "");
    ASSERT_EQ(tree.Value(&Field_Values::Ixml, "ixml"), text);

    // A fresh node that shares the values of the tree just read but has a chunk record of its own,
    // so its body can come only from the store.
    Riff_AVI__iXML node(tree.Root.get(), &tree.Global());
    node.Chunk.Id = Four_CC("iXML");
    node.Rebuild_Body(node.Shared->Values);
    EXPECT_EQ(node.Chunk.Size, 1000u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(node.Chunk.Buffer.get()), node.Chunk.Size), text);
    EXPECT_TRUE(node.Chunk.Changed);
    EXPECT_TRUE(node.Chunk.Size_Changed);
    EXPECT_FALSE(node.Chunk.Remove_Pending);
}

// An XML node of the kind of `c` beside a store holding `value` (none when null).
std::unique_ptr<Riff_Base> Make_Xml_Node(const Xml_Case& c, korvel::Riff& root)
{
    // A kind added to Xml_Cases needs its line here too, since a slot that matches none leaves the
    // node null. The root is only pointed to and must outlive the node.
    std::unique_ptr<Riff_Base> node;
    if (c.slot == &Field_Values::Xmp) node = std::make_unique<Riff_AVI___PMX>(&root, root.Shared);
    if (c.slot == &Field_Values::Axml) node = std::make_unique<Riff_AVI__aXML>(&root, root.Shared);
    if (c.slot == &Field_Values::Ixml) node = std::make_unique<Riff_AVI__iXML>(&root, root.Shared);
    return node;
}

TEST(Avi_Xml_Rebuild, Value_Without_Nul_Or_Removal)
{
    for (const Xml_Case& c : Xml_Cases) {
        {
            korvel::Riff root;
            // The member access binds tighter than .*, so this selects the slot within Values. The
            // line below needs its parentheses because -> would otherwise be applied to c.slot.
            root.Global().Values.*c.slot = std::make_unique<Value_Store>();
            (root.Global().Values.*c.slot)->Values[c.key] = "<odd/>x";
            auto node = Make_Xml_Node(c, root);
            node->Rebuild_Body(node->Shared->Values);
            // Seven bytes, an odd length, and still no padding byte in the body.
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(node->Chunk.Buffer.get()), node->Chunk.Size), "<odd/>x");
            EXPECT_TRUE(node->Chunk.Changed && node->Chunk.Size_Changed && !node->Chunk.Remove_Pending);
        }
        // No store and a store with an empty value must come to the same: removal, without the
        // chunk being marked as changed.
        for (bool with_store : {false, true}) {
            korvel::Riff root;
            if (with_store) {
                root.Global().Values.*c.slot = std::make_unique<Value_Store>();
                (root.Global().Values.*c.slot)->Values[c.key] = "";
            }
            auto node = Make_Xml_Node(c, root);
            node->Rebuild_Body(node->Shared->Values);
            EXPECT_TRUE(node->Chunk.Remove_Pending) << c.id << with_store;
            EXPECT_FALSE(node->Chunk.Changed);
        }
    }
}

// "AVI " with `streams` video streams, `before_hdrl` and `after_hdrl` around the header list.
Bytes Avi_With_Streams(int streams, const std::vector<Bytes>& before_hdrl, const std::vector<Bytes>& after_hdrl)
{
    // The count in the main header and the number of stream lists added below come from the same
    // argument, so they agree.
    std::vector<Bytes> hdrl = {Chunk("avih", Avih(40000, 1, uint32_t(streams)))};
    for (int i = 0; i < streams; ++i) hdrl.push_back(Video_Strl());
    // Chunks placed here are read before any stream is known, which the test of a second digest
    // chunk relies on.
    std::vector<Bytes> avi = before_hdrl;
    avi.push_back(List("hdrl", hdrl));
    avi.insert(avi.end(), after_hdrl.begin(), after_hdrl.end());
    // Data chunks need a stream to belong to.
    avi.push_back(List("movi", streams ? std::vector<Bytes>{Chunk("00dc", "0123456789")} : std::vector<Bytes>{}));
    // The 10 is the length of the "00dc" body above, so change the two together. Without streams
    // both the data list and the index are empty.
    avi.push_back(Chunk("idx1", streams ? Idx1_Entry("00dc", 0x10, 4, 10) : Bytes()));
    // Qualified because korvel::Riff is the tree class, while test::Riff builds bytes.
    return test::Riff("AVI ", avi);
}

// Sixteen consecutive byte values, the length of one digest: 0x10 gives 10, 11 and so on up to 1f.
Bytes Sequence(uint8_t first)
{
    Bytes b;
    for (int i = 0; i < 16; ++i) b += char(first + i);
    return b;
}

// Turns round the whole buffer, so call it once per digest. Reversing two joined digests would
// swap their order as well.
Bytes Reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

constexpr auto Md5_Stored = &Field_Values::Md5_Stored;

// Digest bytes 00 01 .. 0f (and 10 .. 1f) in their written order.
const std::string Digest_0 = "000102030405060708090a0b0c0d0e0f";
const std::string Digest_1 = "101112131415161718191a1b1c1d1e1f";
// Two digits for each of 16 zero bytes. Braces instead of parentheses would make a string of two
// characters.
const std::string Zero_Digest(32, '0');

TEST(Avi_Md5_Parse, One_Reversed_Entry_Per_Stream)
{
    // The body starts with 0f and the first 16 bytes end with 00, which must read as "0001..0f".
    // The number of entries follows the streams, not these 32 bytes: three streams ask for 48 and
    // find the last 16 missing.
    const Bytes body = Reversed(Sequence(0)) + Reversed(Sequence(0x10));
    const struct {
        int streams;
        std::string text;
    } cases[] = {
        {2, Digest_0 + " / " + Digest_1},
        {1, Digest_0},                                          // the second entry is ignored
        {3, Digest_0 + " / " + Digest_1 + " / " + Zero_Digest}, // missing entry reads as zero
        {0, ""},
    };
    for (const auto& c : cases) {
        Read_Tree tree = Read_Bytes(Avi_With_Streams(c.streams, {}, {Chunk("MD5 ", body)}));
        ASSERT_EQ(tree.Error, "") << c.streams;
        EXPECT_EQ(tree.Value(Md5_Stored, "md5stored"), c.text) << c.streams;
    }
}

TEST(Avi_Md5_Parse, Upper_Half_Digits_With_Leading_Zeros)
{
    // A digest whose first 8 bytes are zero still gives 32 digits.
    const Bytes digest = Zeros(8) + Bytes("\x01\x02\x03\x04\x05\x06\x07\xAB", 8);
    // Reversed in the file, the zero bytes come last. Without zero fill the first sixteen digits
    // would be lost. The byte AB must come out in lower case.
    Read_Tree tree = Read_Bytes(Avi_With_Streams(1, {}, {Chunk("MD5 ", Reversed(digest))}));
    ASSERT_EQ(tree.Error, "");
    EXPECT_EQ(tree.Value(Md5_Stored, "md5stored"), "0000000000000000"
                                                   "01020304050607ab");
}

TEST(Avi_Md5_Parse, Second_Chunk_Only_Refused_After_A_Digest)
{
    const Bytes body = Reversed(Sequence(0));
    // Before the header list no stream is known: the text is empty and a later chunk replaces it.
    Read_Tree before = Read_Bytes(Avi_With_Streams(1, {Chunk("MD5 ", body)}, {Chunk("MD5 ", Reversed(Sequence(0x10)))}));
    ASSERT_EQ(before.Error, "");
    EXPECT_EQ(before.Value(Md5_Stored, "md5stored"), Digest_1);

    // Unlike the XML chunks, it is the text that counts and not the store: with no stream the
    // first chunk leaves it empty, so the second is no duplicate.
    Read_Tree no_streams = Read_Bytes(Avi_With_Streams(0, {}, {Chunk("MD5 ", body), Chunk("MD5 ", body)}));
    EXPECT_EQ(no_streams.Error, "");
    EXPECT_EQ(no_streams.Value(Md5_Stored, "md5stored"), "");

    EXPECT_EQ(Read_Bytes(Avi_With_Streams(1, {}, {Chunk("MD5 ", body), Chunk("MD5 ", body)})).Error,
              "invalid AVI (2 MD5 chunks)");
}

// A single node under its own root, to rebuild without reading a file. Root is declared before
// Node because the constructor hands its address and shared state to the node.
struct Md5_Chunk {
    Md5_Chunk() : Node(&Root, Root.Shared) { Node.Chunk.Id = Four_CC("MD5 "); }
    void Store(const std::string& text)
    {
        // Replaces the whole store on each call, so only the last text counts.
        Root.Global().Values.Md5_Stored = std::make_unique<Value_Store>();
        Root.Global().Values.Md5_Stored->Values["md5stored"] = text;
    }
    Bytes Body() const { return Bytes(reinterpret_cast<const char*>(Node.Chunk.Buffer.get()), Node.Chunk.Size); }
    korvel::Riff Root;
    Riff_AVI__MD5_ Node;
};

TEST(Avi_Md5_Rebuild, Pieces_Written_Byte_Reversed)
{
    // The text is split at " / ", and a piece counts only with exactly 32 hexadecimal digits. The
    // rows with 31, 33 and a "g" give zeros instead of being dropped, or later digests would move
    // to another stream. " / " alone is one empty piece before the separator and none after it: 16
    // bytes.
    const struct {
        std::string text;
        Bytes body;
    } cases[] = {
        {Digest_0, Reversed(Sequence(0))},
        {"000102030405060708090A0B0C0D0E0F", Reversed(Sequence(0))}, // either case
        {Digest_0 + " / " + Digest_1, Reversed(Sequence(0)) + Reversed(Sequence(0x10))},
        {Digest_0 + " / ", Reversed(Sequence(0))}, // separator at the end adds no piece
        // Malformed pieces keep their place as 16 zero bytes.
        {Digest_0.substr(1), Zeros(16)},
        {Digest_0 + "0", Zeros(16)},
        {"g" + Digest_0.substr(1) + " / " + Digest_1, Zeros(16) + Reversed(Sequence(0x10))},
        {" / " + Digest_1, Zeros(16) + Reversed(Sequence(0x10))},
        {Digest_0 + " /  / " + Digest_1, Reversed(Sequence(0)) + Zeros(16) + Reversed(Sequence(0x10))},
        {" / ", Zeros(16)},
    };
    // The overwrite setting must make no difference while there is text to write.
    for (bool overwrite : {false, true}) {
        for (const auto& c : cases) {
            Md5_Chunk chunk;
            chunk.Root.Global().Settings.Md5_Embed_Overwrite = overwrite;
            chunk.Store(c.text);
            chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
            EXPECT_EQ(chunk.Body(), c.body) << c.text;
            EXPECT_TRUE(chunk.Node.Chunk.Changed && chunk.Node.Chunk.Size_Changed);
            EXPECT_FALSE(chunk.Node.Chunk.Remove_Pending);
        }
    }
}

TEST(Avi_Md5_Rebuild, Empty_Text_Removes_Only_With_Overwrite)
{
    for (bool with_store : {false, true}) {
        for (bool overwrite : {false, true}) {
            Md5_Chunk chunk;
            chunk.Root.Global().Settings.Md5_Embed_Overwrite = overwrite;
            if (with_store) chunk.Store("");
            chunk.Node.Chunk.Size = 16;
            chunk.Node.New_Buffer();
            // A marker byte: if the buffer were cleared or replaced, the last check would show it.
            chunk.Node.Chunk.Buffer[0] = 0x5A;
            chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
            // The setting alone decides here; an absent store acts like an empty text. Without
            // overwrite the node is left as if no rebuild had been asked for.
            EXPECT_EQ(chunk.Node.Chunk.Remove_Pending, overwrite) << with_store << overwrite;
            EXPECT_FALSE(chunk.Node.Chunk.Changed);
            EXPECT_FALSE(chunk.Node.Chunk.Size_Changed);
            // The existing digest stays as it is.
            EXPECT_EQ(chunk.Node.Chunk.Size, 16u);
            EXPECT_EQ(chunk.Node.Chunk.Buffer[0], 0x5A);
        }
    }
}

TEST(Avi_Md5_Rebuild_Then_Parse, Same_Text_In_Lower_Case)
{
    Md5_Chunk chunk;
    chunk.Store("00112233445566778899AABBCCDDEEFF / " + Digest_1);
    chunk.Node.Rebuild_Body(chunk.Node.Shared->Values);
    // Two streams, one per digest; with a single stream the second digest would not be read back.
    Read_Tree tree = Read_Bytes(Avi_With_Streams(2, {}, {Chunk("MD5 ", chunk.Body())}));
    ASSERT_EQ(tree.Error, "");
    EXPECT_EQ(tree.Value(Md5_Stored, "md5stored"), "00112233445566778899aabbccddeeff / " + Digest_1);
}

} // namespace
} // namespace korvel
