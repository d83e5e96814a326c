// SPDX-License-Identifier: Apache-2.0
// Round trips on files made by ffmpeg: metadata set and removed again, and
// after every save the audio and video packets are unchanged, ffprobe reads
// the file cleanly with the new tags, and korvel reads back exactly the
// values that were set.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// INFO codes and the names ffprobe gives them.
const std::map<std::string, std::string> Probe_Names = {
    {"INAM", "title"}, {"IART", "artist"}, {"ICMT", "comment"}, {"ICOP", "copyright"}, {"ICRD", "date"}};

const std::vector<Edit> Set_All = {
    {"INAM", "Korvel title"},
    {"IART", "A long artist value " + std::string(400, 'a') + " end"},
    {"ICMT", "Reel 7, take 3"},
    {"ICOP", "(c) 2024 Archive"},
    {"ICRD", "2024-01-01"},
    {"IARL", "US, Library"},
    {"IDIT", "Mon Jan 01 12:00:00 2024"},
    {"tc_a", "01:00:00:00"},
    {"xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>"},
    {"axml", "<ebuCoreMain><coreMetadata/></ebuCoreMain>"},
    {"ixml", "<BWFXML><PROJECT>korvel</PROJECT></BWFXML>"},
};

std::vector<Edit> Remove_All()
{
    std::vector<Edit> edits;
    for (const Edit& e : Set_All) edits.push_back({e.Name, ""});
    return edits;
}

// What a reader of the saved file must see.
void Expect_Saved(const std::string& path, const std::vector<std::string>& streams, const std::vector<Edit>& edits)
{
    EXPECT_EQ(Streamhash(path), streams) << "audio/video packets changed";
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    for (const Edit& e : edits) {
        const auto probe = Probe_Names.find(e.Name);
        if (probe != Probe_Names.end()) {
            EXPECT_EQ(Probe_Tag(path, probe->second), e.Value) << e.Name;
        }
    }
    Riff_Document reread;
    ASSERT_TRUE(reread.Open(path) && reread.IsParsed) << reread.Errors_Text();
    for (const Edit& e : edits) EXPECT_EQ(reread.Get(e.Name), e.Value) << e.Name;
}

void Round_Trip(const std::string& path, const std::vector<std::string>& streams)
{
    ASSERT_FALSE(streams.empty());
    {
        SCOPED_TRACE("set");
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, Set_All)) << document.Errors_Text();
        EXPECT_FALSE(document.Is_Changed());
        for (const Edit& e : Set_All) EXPECT_EQ(document.Get(e.Name), e.Value) << e.Name;
        Expect_Saved(path, streams, Set_All);
    }
    {
        SCOPED_TRACE("change");
        const std::vector<Edit> changed = {{"INAM", "Second title"}, {"ICMT", "x"}, {"tc_a", "10:00:00:12"}};
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, changed)) << document.Errors_Text();
        Expect_Saved(path, streams, changed);
    }
    {
        SCOPED_TRACE("remove");
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, Remove_All())) << document.Errors_Text();
        Expect_Saved(path, streams, Remove_All());
    }
}

std::string Kind_Name(Real kind)
{
    for (const Real_Info& r : Real_Catalog())
        if (r.Kind == kind) {
            const std::string name = r.Name;
            return name.substr(0, name.find('.'));
        }
    return "unknown";
}

class Save_Real_File : public ::testing::TestWithParam<Real> {};

TEST_P(Save_Real_File, Set_Change_And_Remove_Metadata)
{
    std::string why;
    const std::string original = Real_File(GetParam(), &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = Copy_Into(original, dir.Path);
    Round_Trip(path, Streamhash(original));
    EXPECT_FALSE(Has_Temporary(path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Save_Real_File, ::testing::ValuesIn(Small_Reals()),
                         [](const ::testing::TestParamInfo<Real>& info) { return Kind_Name(info.param); });

// The OpenDML file continues in AVIX lists: new chunks at the end of the
// "AVI " list need a full rewrite with every index patched, their removal
// is saved in place.
TEST(Save_Real_File_Large, OpenDML_Round_Trip)
{
    Temp_Dir dir;
    std::string why;
    const std::string original = Large_Real_File_With_Room(dir.Path, 2, &why);
    if (original.empty()) GTEST_SKIP() << why;
    const std::string path = Copy_Into(original, dir.Path);
    Round_Trip(path, Streamhash(original));
}

} // namespace
} // namespace korvel::test
