// SPDX-License-Identifier: Apache-2.0
// Turning table text into rows: which lines count, how fields split, and the order of equal keys.
#include "codecs/Codec_Table_Text.h"

#include <gtest/gtest.h>

#include <utility>

namespace korvel {
namespace {

using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Copies the table into owned strings in iteration order, so one comparison covers the order of
// rows, repeated keys and the number of fields, which a lookup by key would not show.
Rows Rows_Of(const Codec_Table& table)
{
    Rows rows;
    for (const auto& [key, fields] : table)
        rows.emplace_back(std::string(key), std::vector<std::string>(fields.begin(), fields.end()));
    return rows;
}

// GoogleTest uses the label as the suffix of the test name, so a label must be unique and hold
// only letters, digits and underscores.
struct Parse_Case {
    const char* label;
    std::string text;
    // In table order, with the key repeated as field 0: "AB;x" gives key "AB" and fields "AB",
    // "x".
    Rows rows;
};

class Codec_Table_Parse : public ::testing::TestWithParam<Parse_Case> {};

TEST_P(Codec_Table_Parse, Gives_The_Expected_Rows)
{
    EXPECT_EQ(Rows_Of(Parse_Codec_Table(GetParam().text)), GetParam().rows);
}

// A line with n separators gives n + 1 fields, so "K;Name;;;" gives five. Sorting moves J ahead of
// the K rows, which stay first, second, third.
INSTANTIATE_TEST_SUITE_P(
    Texts, Codec_Table_Parse,
    ::testing::Values(
        Parse_Case{"empty_text", "", {}},
        Parse_Case{"only_line_feeds", "\n\n\n", {}},
        Parse_Case{"line_without_separator_is_skipped", "title\nAB;x\nfooter\n", {{"AB", {"AB", "x"}}}},
        Parse_Case{"trailing_empty_fields_are_kept", "K;Name;;;\n", {{"K", {"K", "Name", "", "", ""}}}},
        Parse_Case{"empty_name", "0;\n", {{"0", {"0", ""}}}},
        Parse_Case{"empty_key", ";x\n", {{"", {"", "x"}}}},
        Parse_Case{"last_line_without_line_feed", "A;1\nB;2", {{"A", {"A", "1"}}, {"B", {"B", "2"}}}},
        Parse_Case{"spaces_belong_to_the_key", " A ;x\nA;y\n", {{" A ", {" A ", "x"}}, {"A", {"A", "y"}}}},
        Parse_Case{"keys_compare_byte_wise", "b;1\nB;2\na;3\n", {{"B", {"B", "2"}}, {"a", {"a", "3"}}, {"b", {"b", "1"}}}},
        Parse_Case{"equal_keys_keep_text_order", "K;first\nJ;other\nK;second\nK;third\n", {{"J", {"J", "other"}}, {"K", {"K", "first"}}, {"K", {"K", "second"}}, {"K", {"K", "third"}}}}),
    [](const ::testing::TestParamInfo<Parse_Case>& info) { return std::string(info.param.label); });

} // namespace
} // namespace korvel
