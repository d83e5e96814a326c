// SPDX-License-Identifier: Apache-2.0
// Every metadata family set, saved and read back on a copy of a file made by
// ffmpeg: the chunks are rebuilt from the stores, the audio and video data
// stay byte-identical, and ffprobe still reads the file and the new title.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel {
namespace {

using namespace korvel::test;

struct Field_Value {
    const char* name;
    std::string value;
};

const std::string Xmp_Packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n</x:xmpmeta>";
const std::string Digest = "00112233445566778899aabbccddeeff";

TEST(Fields_Saved_Real_File, Every_Family_Round_Trips_And_Data_Stay_Identical)
{
    std::string why;
    const std::string original = Real_File(Real::Metadata, &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("metadata.avi");
    Write_All(path, Read_All(original));
    const std::vector<std::string> hashes = Streamhash(path);
    ASSERT_FALSE(hashes.empty());

    const Field_Value changes[] = {
        {"INAM", "Day Train"},                // changed, longer
        {"ICOP", ""},                         // removed
        {"IARL", "US, Archive"},              // new chunk in the INFO list
        {"IDIT", "Sat May 04 10:00:00 2019"}, // written with its line feed and NUL
        {"ICMT", "line 1\nline 2"},           // stored with CR LF
        {"tc_A", "01:00:00:00"},              // a new Tdat list
        {"rn_A", "4"},
        {"xmp", Xmp_Packet},
        {"ixml", "<BWFXML/>"},
        {"md5stored", Digest + " / " + Digest},
    };
    {
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
        for (const Field_Value& c : changes) EXPECT_TRUE(doc.Set(c.name, c.value)) << c.name << Lines_Of(doc.Messages(), Severity::Error);
        ASSERT_TRUE(doc.Save()) << Lines_Of(doc.Messages(), Severity::Error);
        EXPECT_EQ(doc.Errors_Text(), "");
    }

    EXPECT_EQ(Streamhash(path), hashes);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Probe_Tag(path, "title"), "Day Train");
    EXPECT_EQ(Probe_Tag(path, "copyright"), "");
    // The fixed-size bodies as they stand in the file.
    const Bytes saved = Read_All(path);
    EXPECT_NE(saved.find(Chunk("IDIT", Bytes("Sat May 04 10:00:00 2019\n\0", 26))), Bytes::npos);
    EXPECT_NE(saved.find(Chunk("tc_A", "01:00:00:00" + Zeros(7))), Bytes::npos);
    EXPECT_NE(saved.find(Chunk("rn_A", "4" + Zeros(39))), Bytes::npos);
    EXPECT_NE(saved.find(Chunk("ICMT", "line 1\r\nline 2")), Bytes::npos);

    Riff_Document reread;
    ASSERT_TRUE(reread.Open(path));
    ASSERT_TRUE(reread.IsParsed) << reread.Errors_Text();
    const Field_Value expected[] = {
        {"INAM", "Day Train"},
        {"ICOP", ""},
        {"IARL", "US, Archive"},
        {"IDIT", "Sat May 04 10:00:00 2019"},
        {"ICMT", "line 1\r\nline 2"},
        {"IART", "Ada Lovelace"},
        {"tc_a", "01:00:00:00"},
        {"rn_a", "4"},
        {"tdat", "01:00:00:00,,4,"},
        {"xmp", Xmp_Packet},
        {"ixml", "<BWFXML/>"},
        {"axml", ""},
        {"md5stored", Digest + " / " + Digest},
    };
    for (const Field_Value& c : expected) EXPECT_EQ(reread.Get(c.name), c.value) << c.name;

    // Removing the new families again takes their chunks out.
    for (const char* name : {"tc_a", "rn_a", "xmp", "ixml", "IARL"}) EXPECT_TRUE(reread.Remove(name)) << name;
    ASSERT_TRUE(reread.Save()) << Lines_Of(reread.Messages(), Severity::Error);
    EXPECT_EQ(Streamhash(path), hashes);
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(reread.Get("tdat"), "");
    EXPECT_EQ(reread.Get("xmp"), "");
    EXPECT_EQ(reread.Get("IARL"), "");
    EXPECT_EQ(reread.Get("INAM"), "Day Train");
    const Bytes bytes = Read_All(path);
    for (const char* id : {"Tdat", "_PMX", "iXML", "IARL"}) EXPECT_EQ(bytes.find(id), Bytes::npos) << id;
}

} // namespace
} // namespace korvel
