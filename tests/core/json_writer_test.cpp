// SPDX-License-Identifier: Apache-2.0
// The JSON text writer: string escapes, the byte per character form of text
// that is not UTF-8 and the pointers to it, and the layout of nested values.
#include "core/Json_Writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

struct Quote_Case {
    std::string Bytes;
    std::string Json;
    bool Latin1;
};

// One byte that breaks UTF-8 changes the reading of the whole string. In C3 A9 FF the first two
// bytes alone would be "é", but FF is never valid, so each byte becomes a character of its own: C3
// gives C3 83, A9 gives C2 A9 and FF gives C3 BF. The case with a zero byte passes its length, 4,
// because a plain literal would end at that byte.
const Quote_Case Quote_Cases[] = {
    {"", "\"\"", false},
    {"plain", "\"plain\"", false},
    {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\"", false},
    {"a\r\nb\tc", "\"a\\r\\nb\\tc\"", false},
    {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\"", false},
    {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"", false},              // UTF-8 stays
    {"\xF0\x9F\x8E\xAC", "\"\xF0\x9F\x8E\xAC\"", false},                // four bytes
    {"caf\xE9", "\"caf\xC3\xA9\"", true},                               // Latin-1 byte
    {"\xC3\xA9\xFF", "\"\xC3\x83\xC2\xA9\xC3\xBF\"", true},             // one bad byte: all bytes
    {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\"", true},                         // overlong "/"
    {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\"", true},             // surrogate
    {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\"", true}, // above U+10FFFF
    {"\xE2\x82", "\"\xC3\xA2\xC2\x82\"", true},                         // cut short
    {"\x80", "\"\xC2\x80\"", true},                                     // lone continuation
};

TEST(Json_Writer, Quoting_Table)
{
    for (const Quote_Case& c : Quote_Cases) {
        SCOPED_TRACE(c.Json);
        // Starts as the opposite of the expected answer, so a call that left the flag unset would
        // fail the check below, for true and for false alike.
        bool latin1 = !c.Latin1;
        EXPECT_EQ(Json_Quoted(c.Bytes, latin1), c.Json);
        EXPECT_EQ(latin1, c.Latin1);
        EXPECT_EQ(Is_Utf8(c.Bytes), !c.Latin1);
    }
}

TEST(Json_Writer, Pointers_Name_Every_Value_Written_Byte_Per_Character)
{
    Json_Writer w;
    w.Begin_Object();
    w.Key("ok");
    w.String("fine");
    w.Key("a/b~c");
    w.String("\xE9");
    w.Key("list");
    w.Begin_Array();
    w.String("x");
    w.String("\xFF");
    w.Begin_Object();
    w.Key("deep");
    w.String("\xFE");
    w.End_Object();
    w.End_Array();
    w.End_Object();
    // In a pointer "/" is written "~1" and "~" is written "~0", so the key a/b~c gives a~1b~0c.
    // Array items count from 0 whatever their type: "x" is 0, FF is 1 and the object is 2. Values
    // that are valid UTF-8 add no pointer.
    EXPECT_EQ(w.Latin1_Pointers(), (std::vector<std::string>{"/a~1b~0c", "/list/1", "/list/2/deep"}));
}

TEST(Json_Writer, Layout_Of_Nested_And_Empty_Values)
{
    // Starting at level 1 shifts every line but the first by two spaces: the outer members stand
    // at four and the last brace at two, to fit inside an enclosing object.
    Json_Writer w(1);
    w.Begin_Object();
    w.Key("n");
    w.Number("25.000");
    w.Key("none");
    w.Number("");
    w.Key("empty");
    w.Begin_Array();
    w.End_Array();
    w.Key("o");
    w.Begin_Object();
    w.Key("t");
    w.Bool(true);
    w.Key("u");
    // This is 2^64 - 1, the largest 64-bit value; passing through a double would change its last
    // digits.
    w.Unsigned(18446744073709551615u);
    w.End_Object();
    w.Key("s");
    w.String_Or_Null("");
    w.End_Object();
    EXPECT_EQ(w.Text(), "{\n"
                        "    \"n\": 25.000,\n"
                        "    \"none\": null,\n"
                        "    \"empty\": [],\n"
                        "    \"o\": {\n"
                        "      \"t\": true,\n"
                        "      \"u\": 18446744073709551615\n"
                        "    },\n"
                        "    \"s\": null\n"
                        "  }");
}

} // namespace
} // namespace korvel
