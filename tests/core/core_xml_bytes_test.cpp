// SPDX-License-Identifier: Apache-2.0
// The core XML is well-formed XML whatever bytes a value holds, and the core
// import gives every value back byte for byte: controls and bytes that are
// not UTF-8 travel as <byte hex="HH"/> elements, UTF-8 text as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Riff_Document.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

struct Byte_Case {
    const char* Name;
    std::string Value;
};

const std::vector<Byte_Case> Byte_Cases = {
    {"reserved characters", "A & B <tag> \"quoted\" 'single'"},
    {"utf8", "caf\xC3\xA9, \xE2\x82\xAC 5, \xF0\x9F\x8E\xAC, \xE4\xB8\xAD\xE6\x96\x87"},
    {"controls", "bell \x07, \x01\x02 and \x1F; delete \x7F"},
    {"single byte code page", "caf\xE9 na\xEFve"},
    {"broken utf8", "cut \xC3 short \xE2\x82 surrogate \xED\xA0\x80 above \xF5\x80 overlong \xC0\xAF"},
    {"non-characters", "\xEF\xBF\xBE and \xEF\xBF\xBF"},
    {"line breaks and tab", "one\r\ntwo\tcolumns\r\n\r\nfour"},
    {"text that looks like the carrier", "<byte hex=\"41\"/> &amp;"},
};

std::string Icmt_Of(const std::string& path)
{
    Riff_Document doc;
    EXPECT_TRUE(doc.Open(path)) << doc.Errors_Text();
    return doc.Get("ICMT");
}

void Set_Icmt(const std::string& path, const std::string& value)
{
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.Set("ICMT", value)) << Lines_Of(doc.Messages(), Severity::Error);
    ASSERT_TRUE(doc.Save()) << doc.Errors_Text();
}

TEST(Core_Xml_Bytes, Well_Formed_And_Every_Byte_Comes_Back)
{
    const bool have_xmllint = korvel::test::Run("command -v xmllint") != "";
    for (const Byte_Case& c : Byte_Cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("clip.avi");
        Write_All(path, Minimal_Avi());
        Set_Icmt(path, c.Value);
        ASSERT_EQ(Icmt_Of(path), c.Value);

        const Cli_Result exported = Run_Front_End({"--out-core-xml", path});
        ASSERT_EQ(exported.Exit, 0) << exported.Err;
        const std::string xml = path + ".Core.xml";
        if (have_xmllint) {
            int status = -1;
            const std::string errors = korvel::test::Run("xmllint --noout " + Shell_Quote(xml) + " 2>&1", &status);
            EXPECT_EQ(status, 0) << errors << Read_All(xml);
        }

        // Emptied, then filled again from the XML alone.
        Set_Icmt(path, "");
        const Cli_Result imported = Run_Front_End({"--in-core=" + xml});
        EXPECT_EQ(imported.Exit, 0) << imported.Err;
        EXPECT_EQ(imported.Err, "\n");
        EXPECT_EQ(Icmt_Of(path), c.Value);

        // A second import of the same XML changes nothing.
        const Bytes before = Read_All(path);
        EXPECT_EQ(Run_Front_End({"--in-core=" + xml}).Exit, 0);
        EXPECT_TRUE(Read_All(path) == before);
    }
    if (!have_xmllint) GTEST_SKIP() << "xmllint is not installed: the documents were not checked by a strict parser";
}

} // namespace
} // namespace korvel::test
