// SPDX-License-Identifier: Apache-2.0
// Verifying the generated digests against the "MD5 " chunk and embedding
// them: the three outcomes with their exact lines, the embedding conditions
// with and without overwrite and "--reject-overwrite", the save with its
// read-back, and where the new chunk lands.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler/md5_support.h"
#include "support/Riff_Builder.h"
#include "util/Digest.h"
#include "util/Text.h"

namespace korvel {
namespace {

using namespace korvel::test;

// A video and an audio stream, both with data.
const std::vector<std::string> Generated = {Digest_Of("frame-one"
                                                      "frame-two"),
                                            Digest_Of("audio")};
const std::vector<std::string> Different = {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"};

enum class Stored {
    None,      // no "MD5 " chunk
    Equal,     // the digests of the data
    Different, // other digests
    Empty,     // a chunk read before "hdrl": no stream known yet, empty text
};

Bytes Two_Stream_File(Stored stored)
{
    Crafted_Avi avi({Video_Strl(), Audio_Strl()},
                    {Chunk("00dc", "frame-one"), Chunk("01wb", "audio"), Chunk("00dc", "frame-two")});
    switch (stored) {
    case Stored::None: break;
    case Stored::Equal: avi.With_Md5(Md5_Chunk_Body(Generated)); break;
    case Stored::Different: avi.With_Md5(Md5_Chunk_Body(Different)); break;
    case Stored::Empty: avi.With_Md5(Md5_Chunk_Body(Generated), true); break;
    }
    return avi.Build();
}

// The handler flags as the options set them.
enum Option : unsigned {
    Verify = 1,       // "--md5-verify"
    Embed = 2,        // "--md5-embed"
    Overwrite = 4,    // "--md5-embed-overwrite"
    Reject = 8,       // "--reject-overwrite"
    Verify_Only = 16, // Md5_Verify without Md5_Generate, as in the read-back after a save
};

void Apply_Options(Riff_Document& doc, unsigned options)
{
    doc.Settings.Md5_Generate = options & (Verify | Embed | Overwrite);
    doc.Settings.Md5_Verify = options & (Verify | Verify_Only);
    doc.Settings.Md5_Embed = options & (Embed | Overwrite);
    doc.Settings.Md5_Embed_Overwrite = options & Overwrite;
    doc.Settings.Reject_Overwrite = options & Reject;
}

struct Md5_Case {
    const char* Name;
    Stored File;
    unsigned Options;
    // Expected after Open; "{f}" is the file name, "{G}" the generated
    // text, "{D}" the different stored text.
    const char* Information_Lines;
    const char* Error_Lines;
    const char* Information_Text;
    const char* Errors_Text;
    bool Changed;
    // After the save (only when changed): Information_Text after the read-back.
    const char* Saved_Information_Text;
};

const Md5_Case Cases[] = {
    {"verify_without_chunk", Stored::None, Verify, "{f}: MD5, no existing MD5 chunk\n", "",
     "MD5, no existing MD5 chunk\n", "", false, ""},
    {"verify_with_empty_stored_text", Stored::Empty, Verify, "{f}: MD5, no existing MD5 chunk\n", "",
     "MD5, no existing MD5 chunk\n", "", false, ""},
    {"verify_equal", Stored::Equal, Verify, "{f}: MD5, verified\n", "", "MD5, verified\n", "", false, ""},
    {"verify_different", Stored::Different, Verify, "", "{f}: MD5, failed verification (streams 0, 1)\n", "",
     "MD5, failed verification (streams 0, 1)\n", false, ""},
    {"verify_without_computed_digests", Stored::Different, Verify_Only, "{f}: MD5, verified\n", "",
     "MD5, verified\n", "", false, ""},
    {"embed_without_chunk", Stored::None, Embed, "{f}: md5stored, (empty) --> {G}\n", "", "", "", true, ""},
    {"embed_over_empty_stored_text", Stored::Empty, Embed, "{f}: md5stored, (empty) --> {G}\n", "", "", "", true,
     ""},
    {"embed_over_equal", Stored::Equal, Embed, "", "", "", "", false, ""},
    // Stale digests tell of damage: plain embedding refuses to hide them.
    {"embed_over_different", Stored::Different, Embed, "", "{f}: {S}\n", "", "{S}\n", false, ""},
    {"overwrite_equal", Stored::Equal, Overwrite, "", "", "", "", false, ""},
    {"overwrite_different", Stored::Different, Overwrite, "{f}: md5stored, {D} --> {G}\n", "", "", "", true, ""},
    {"embed_rejecting_overwrite_over_different", Stored::Different, Embed | Reject, "", "{f}: {S}\n", "", "{S}\n",
     false, ""},
    {"overwrite_rejecting_overwrite_over_different", Stored::Different, Overwrite | Reject, "",
     "{f}: overwriting is not authorized (md5stored)\n", "", "", false, ""},
    {"overwrite_rejecting_overwrite_over_equal", Stored::Equal, Overwrite | Reject, "", "", "", "", false, ""},
    {"embed_rejecting_overwrite_without_chunk", Stored::None, Embed | Reject, "{f}: md5stored, (empty) --> {G}\n",
     "", "", "", true, ""},
    {"verify_and_embed_without_chunk", Stored::None, Verify | Embed,
     "{f}: MD5, no existing MD5 chunk\n{f}: md5stored, (empty) --> {G}\n", "", "MD5, no existing MD5 chunk\n", "",
     true, "MD5, verified\n"},
    {"verify_and_overwrite_different", Stored::Different, Verify | Overwrite, "{f}: md5stored, {D} --> {G}\n",
     "{f}: MD5, failed verification (streams 0, 1)\n", "", "MD5, failed verification (streams 0, 1)\n", true,
     "MD5, verified\n"},
};

std::string Expand(const std::string& pattern, const std::string& file)
{
    std::string text = Replace_All(pattern, "{f}", file);
    text = Replace_All(text, "{G}", Joined_Digests(Generated));
    text = Replace_All(text, "{S}",
                       "MD5, not embedded: the stored MD5 does not match the data (streams 0, 1); "
                       "--md5-embed-overwrite replaces it");
    return Replace_All(text, "{D}", Joined_Digests(Different));
}

TEST(Md5_Verify_Embed, Outcomes_On_Open)
{
    for (const Md5_Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("clip.avi");
        Write_All(path, Two_Stream_File(c.File));

        Riff_Document doc;
        Apply_Options(doc, c.Options);
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), Expand(c.Information_Lines, path));
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), Expand(c.Error_Lines, path));
        EXPECT_EQ(doc.Information_Text(), c.Information_Text);
        EXPECT_EQ(doc.Errors_Text(), Expand(c.Errors_Text, path));
        EXPECT_EQ(doc.Is_Changed(), c.Changed);
        EXPECT_EQ(doc.Is_Changed("MD5Stored"), c.Changed);
        if (c.Changed) {
            EXPECT_EQ(doc.Get("MD5Stored"), Joined_Digests(Generated));
        }
    }
}

// Every case that embeds, saved: the chunk holds the digests, the read-back
// computes nothing, and the flag comes back for the next read.
TEST(Md5_Verify_Embed, Saved_Chunk_And_Read_Back)
{
    for (const Md5_Case& c : Cases) {
        if (!c.Changed) continue;
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("clip.avi");
        Write_All(path, Two_Stream_File(c.File));

        Riff_Document doc;
        Apply_Options(doc, c.Options);
        ASSERT_TRUE(doc.Open(path));
        doc.Take_Messages();
        ASSERT_TRUE(doc.Save()) << doc.Errors_Text();

        const Message_List said = doc.Take_Messages();
        const std::string after = Lines_Of(said, Severity::Information);
        EXPECT_NE(after.find(path + ": Is modified\n"), std::string::npos) << after;
        if (c.Options & Verify) {
            EXPECT_NE(after.find(path + ": MD5, verified\n"), std::string::npos) << after;
        }
        EXPECT_EQ(Lines_Of(said, Severity::Error), "");
        EXPECT_EQ(doc.Information_Text(), c.Saved_Information_Text);
        EXPECT_EQ(doc.Errors_Text(), "");
        EXPECT_TRUE(doc.Settings.Md5_Generate);
        EXPECT_FALSE(doc.Values.Md5_Generated);
        EXPECT_EQ(doc.Get("MD5Generated"), "");
        EXPECT_FALSE(doc.Is_Changed());

        // The chunk as written, found by a walk of our own.
        Riff_Walk walk(path);
        const std::vector<Walk_Chunk> avi = walk.Children(walk.Top().at(0));
        std::vector<Walk_Chunk> md5;
        for (const Walk_Chunk& child : avi)
            if (child.Id == "MD5 ") md5.push_back(child);
        ASSERT_EQ(md5.size(), 1u);
        EXPECT_EQ(walk.Read(md5[0].Body(), size_t(md5[0].Size)), Md5_Chunk_Body(Generated));

        // A fresh read computes the same digests from the data as written.
        Riff_Document check;
        check.Settings.Md5_Generate = check.Settings.Md5_Verify = true;
        ASSERT_TRUE(check.Open(path));
        EXPECT_EQ(check.Get("MD5Generated"), Joined_Digests(Generated));
        // A chunk that lies before "hdrl" is read before any stream is known
        // and so always reads as empty, whatever it holds.
        if (c.File == Stored::Empty) continue;
        EXPECT_EQ(check.Get("MD5Stored"), Joined_Digests(Generated));
        EXPECT_EQ(check.Information_Text(), "MD5, verified\n");
    }
}

TEST(Md5_Verify_Embed, Unchanged_File_Is_Not_Written)
{
    for (const Md5_Case& c : Cases) {
        if (c.Changed) continue;
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("clip.avi");
        const Bytes bytes = Two_Stream_File(c.File);
        Write_All(path, bytes);
        Riff_Document doc;
        Apply_Options(doc, c.Options);
        ASSERT_TRUE(doc.Open(path));
        doc.Take_Messages();
        EXPECT_FALSE(doc.Save());
        EXPECT_EQ(Lines_Of(doc.Take_Messages(), Severity::Information), path + ": Nothing to do\n");
        EXPECT_EQ(Read_All(path), bytes);
    }
}

TEST(Md5_Verify_Embed, New_Chunk_Right_After_Hdrl_Or_Appended)
{
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "after hdrl");
        Temp_Dir dir;
        const std::string path = dir.File("clip.avi");
        Write_All(path, Two_Stream_File(Stored::None));
        Riff_Document doc;
        Apply_Options(doc, Embed);
        doc.Settings.Append = append;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.Save()) << doc.Errors_Text();
        const std::vector<std::string> names = Riff_Walk(path).Avi_Names();
        const std::vector<std::string> expected =
            append ? std::vector<std::string>{"hdrl", "movi", "MD5 "} : std::vector<std::string>{"hdrl", "MD5 ", "movi"};
        // A filler the writer may leave does not count.
        std::vector<std::string> without_junk;
        for (const std::string& name : names)
            if (name != "JUNK") without_junk.push_back(name);
        EXPECT_EQ(without_junk, expected);
    }
}

// A second read after a save keeps the information text of the first
// read: the verification keeps one status line, and only the first stale
// one goes.
TEST(Md5_Verify_Embed, Stale_Status_Lines_Removed_Once)
{
    Temp_Dir dir;
    const std::string path = dir.File("clip.avi");
    Write_All(path, Two_Stream_File(Stored::None));
    Riff_Document doc;
    Apply_Options(doc, Verify);
    for (const char* line : {"first", "MD5, verified", "MD5, no existing MD5 chunk", "second", "MD5, verified"})
        doc.Information(line);
    doc.Error("MD5, failed verification");
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Information_Text(), "first\nsecond\nMD5, verified\nMD5, no existing MD5 chunk\n");
    EXPECT_EQ(doc.Errors_Text(), "");

    // "verified" replaces the whole text.
    Write_All(path, Two_Stream_File(Stored::Equal));
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Information_Text(), "MD5, verified\n");
}

TEST(Md5_Verify_Embed, Failed_Verification_Is_Not_Fatal)
{
    Temp_Dir dir;
    const std::string path = dir.File("clip.avi");
    Write_All(path, Two_Stream_File(Stored::Different));
    Riff_Document doc;
    Apply_Options(doc, Verify);
    doc.Information("earlier");
    ASSERT_TRUE(doc.Open(path));
    EXPECT_TRUE(doc.IsParsed);
    EXPECT_EQ(doc.Errors_Text(), "MD5, failed verification (streams 0, 1)\n");
    EXPECT_EQ(doc.Information_Text(), "earlier\n");
    EXPECT_EQ(doc.Duration, "00:00:00.080"); // the technical values are still derived
    // The file can still be edited and saved.
    EXPECT_TRUE(doc.Set("INAM", "Still Editable"));
    ASSERT_TRUE(doc.Save()) << doc.Errors_Text();
    EXPECT_EQ(doc.Get("INAM"), "Still Editable");
    EXPECT_EQ(doc.Get("MD5Stored"), Joined_Digests(Different));
}

} // namespace
} // namespace korvel
