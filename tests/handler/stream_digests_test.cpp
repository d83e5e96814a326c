// SPDX-License-Identifier: Apache-2.0
// The list of per-stream digests: what is written reads back (names
// escaped), what is not such a list is refused with its line, and the
// comparison names the streams that differ, a stream with data on one side
// only included.
#include "handler/Stream_Digests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvel {
namespace {

const std::string A(64, 'a'), B(64, 'b'), C(64, 'c');

TEST(Stream_List, What_Is_Written_Reads_Back)
{
    // The second stream has no data: no line, and its place is kept.
    const std::string text = Stream_List_Header(Hash_Algorithm::Sha256) + Stream_List_Section("tapes/a.avi", A + " /  / " + C)
                             + Stream_List_Section("line\nfeed.avi", "") + Stream_List_Section("b.avi", B);
    EXPECT_EQ(text, "#korvel stream digests\n#algorithm: sha256\n#columns: stream, sha256\n#file: tapes/a.avi\n0, " + A
                        + "\n2, " + C + "\n#file: \\line\\nfeed.avi\n#file: b.avi\n0, " + B + "\n");
    Stream_List list;
    std::string error;
    ASSERT_TRUE(Parse_Stream_List(Lines_Of(text), list, error)) << error;
    EXPECT_EQ(list.Algorithm, Hash_Algorithm::Sha256);
    ASSERT_EQ(list.Files.size(), 3u);
    EXPECT_TRUE(list.Files.at("line\nfeed.avi").empty());
    EXPECT_EQ(list.Files.at("b.avi"), (std::map<uint32_t, std::string>{{0, B}}));
    EXPECT_TRUE(Stream_Differences(list.Files.at("tapes/a.avi"), A + " /  / " + C).empty());
}

TEST(Stream_List, Differences_Per_Stream)
{
    const std::map<uint32_t, std::string> listed = {{0, A}, {2, C}};
    struct Case {
        const char* What;
        std::string Found;
        std::vector<size_t> Streams;
    };
    const Case cases[] = {
        {"the same", A + " /  / " + C, {}},
        {"one changed", A + " /  / " + B, {2}},
        {"data where the list had none", A + " / " + B + " / " + C, {1}},
        {"a stream missing at the end", A, {2}},
        {"a stream more", A + " /  / " + C + " / " + B, {3}},
        {"nothing read", "", {0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Stream_Differences(listed, c.Found), c.Streams) << c.What;
}

TEST(Stream_List, Texts_That_Are_No_List_Are_Refused_With_Their_Line)
{
    const std::string head = "#korvel stream digests\n#algorithm: sha256\n";
    struct Case {
        std::string Text;
        std::string Error;
    };
    const Case cases[] = {
        {"#korvel frame digests\n#algorithm: sha256\n", "not a list of stream digests (line 1)"},
        {head + "0, " + A + "\n", "a stream before the first file (line 3)"},
        {head + "#file: a\n0, " + A + "\n0, " + B + "\n", "not a line of a stream (line 5)"},
        {head + "#file: a\n0, " + A.substr(2) + "\n", "not a line of a stream (line 4)"},
        {head + "#file: a\n0, 0, " + A + "\n", "not a line of a stream (line 4)"},
        {head + "#file: a\n100, " + A + "\n", "not a line of a stream (line 4)"},
    };
    for (const Case& c : cases) {
        Stream_List list;
        std::string error;
        EXPECT_FALSE(Parse_Stream_List(Lines_Of(c.Text), list, error)) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
    }
}

} // namespace
} // namespace korvel
