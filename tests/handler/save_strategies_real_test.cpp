// SPDX-License-Identifier: Apache-2.0
// Edits that need more room than the filler behind the changed chunk, on
// files made by ffmpeg, saved in place: the room comes from fillers further
// away in front of the movie data or from blocks inserted into the file.
// Each keeps the file's inode (no temporary file replaces it), leaves the
// audio and video data byte-identical, and ffprobe or korvel reads the new
// value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "handler/save_support.h"
#include "support/Front_Layout.h"
#include "support/Mounts.h"
#include "support/Real_Files.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::string Inode(const std::string& path) { return Run("stat -c %i " + Shell_Quote(path)); }

std::string Korvel(const std::string& folder, const std::string& arguments, int* status)
{
    return Run("cd " + Shell_Quote(folder) + " && " + Shell_Quote(Korvel_Binary()) + " " + arguments + " 2>&1",
               status);
}

// A core file that gives `file` one value.
std::string Core_File(const std::string& folder, const std::string& file, const std::string& field,
                      const std::string& value)
{
    const std::string core = folder + "/core.csv";
    Write_All(core, "FileName," + field + "\n" + file + "," + value + "\n");
    return core;
}

struct Strategy_Case {
    const char* Name;
    Real Kind;
    // The korvel arguments for the file `name` in `folder`.
    std::function<std::string(const std::string& folder, const std::string& name)> Arguments;
    // The check of the saved file; empty when the value was read.
    std::function<std::string(const std::string& folder, const std::string& path)> Check;
    // The file laid out as VLC writes it (support/Front_Layout.h): no filler
    // in front of the movie data, which begin in the first block, so the
    // room is made by blocks inserted at the start of the file.
    bool Front = false;
};

void PrintTo(const Strategy_Case& c, std::ostream* os) { *os << c.Name; }

const std::string Comment(200000, 'c');

std::vector<Strategy_Case> Strategy_Cases()
{
    return {
        {"md5_embed_takes_room_from_the_filler_in_front_of_movi", Real::Mjpeg_Pcm,
         [](const std::string&, const std::string& name) { return "--md5-embed " + name; },
         [](const std::string& folder, const std::string& path) -> std::string {
             int status = 0;
             const std::string said = Korvel(folder, "--md5-verify " + Shell_Quote(path), &status);
             return said.find("MD5 summary: 1 verified, 0 failed") != std::string::npos && status == 0 ? "" : said;
         }},
        {"timecode_added_to_an_OpenDML_file", Real::OpenDML,
         [](const std::string&, const std::string& name) { return "--tc_A=01:02:03:04 " + name; },
         [](const std::string& folder, const std::string& path) -> std::string {
             int status = 0;
             const std::string said = Korvel(folder, "--out-core " + Shell_Quote(path), &status);
             return said.find(",01:02:03:04,") != std::string::npos ? "" : said;
         }},
        {"comment_of_200_KB_in_an_OpenDML_file", Real::OpenDML,
         [](const std::string& folder, const std::string& name) {
             return "--in-core=" + Shell_Quote(Core_File(folder, name, "ICMT", Comment)) + " " + name;
         },
         [](const std::string&, const std::string& path) -> std::string {
             return Probe_Tag(path, "comment") == Comment ? "" : "ffprobe reads another comment";
         }},
        {"comment_of_200_KB_in_a_small_file", Real::Mjpeg_Pcm,
         [](const std::string& folder, const std::string& name) {
             return "--in-core=" + Shell_Quote(Core_File(folder, name, "ICMT", Comment)) + " " + name;
         },
         [](const std::string&, const std::string& path) -> std::string {
             return Probe_Tag(path, "comment") == Comment ? "" : "ffprobe reads another comment";
         }},
        {"info_fields_grown_in_a_file_laid_out_as_vlc_writes_it", Real::Mjpeg_Pcm,
         [](const std::string&, const std::string& name) {
             return "--IARL='Film Archive' --INAM='Night Trail' " + name;
         },
         [](const std::string&, const std::string& path) -> std::string {
             return Probe_Tag(path, "title") == "Night Trail" && Probe_Tag(path, "IARL") == "Film Archive"
                        ? ""
                        : "ffprobe reads other values";
         },
         true},
        {"comment_of_200_KB_in_a_file_laid_out_as_vlc_writes_it", Real::Mjpeg_Pcm,
         [](const std::string& folder, const std::string& name) {
             return "--in-core=" + Shell_Quote(Core_File(folder, name, "ICMT", Comment)) + " " + name;
         },
         [](const std::string&, const std::string& path) -> std::string {
             return Probe_Tag(path, "comment") == Comment ? "" : "ffprobe reads another comment";
         },
         true},
    };
}

void Expect_Saved_In_Place(const Strategy_Case& c, const std::string& folder)
{
    std::string why;
    const std::string original = Real_File(c.Kind, &why);
    if (original.empty()) GTEST_SKIP() << why;
    if (fs::space(folder).available < fs::file_size(original) + (uintmax_t(256) << 20))
        GTEST_SKIP() << "not enough free space in " << folder << " for a copy of " << original;
    const std::string name = "work.avi";
    std::string path = folder + "/" + name;
    if (c.Front) {
        ASSERT_TRUE(Copy_With_Movie_Data_In_Front(original, path, &why)) << why;
    } else {
        path = Copy_Into(original, folder, name);
    }
    const std::vector<std::string> streams = Streamhash(original);
    ASSERT_EQ(Streamhash(path), streams);
    const std::string inode = Inode(path);
    const uintmax_t size = fs::file_size(path);

    int status = -1;
    const std::string said = Korvel(folder, c.Arguments(folder, name), &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(Inode(path), inode) << "replaced by another file";
    // Nothing in front of the movie data to take the room from: whole
    // blocks went in.
    if (c.Front) {
        EXPECT_GT(fs::file_size(path), size);
        EXPECT_EQ((fs::file_size(path) - size) % 4096, 0u) << fs::file_size(path) << " bytes after " << size;
    }
    EXPECT_FALSE(Has_Temporary(path));
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Streamhash(path), streams);
    EXPECT_EQ(c.Check(folder, path), "");
    fs::remove(path);
}

class Save_Strategy : public ::testing::TestWithParam<Strategy_Case> {};

TEST_P(Save_Strategy, In_Place_On_The_Build_Folder)
{
    Temp_Dir dir;
    Expect_Saved_In_Place(GetParam(), dir.Path);
}

// XFS inserts blocks as ext4 does, and clones data besides.
TEST_P(Save_Strategy, In_Place_On_Xfs)
{
    std::string why;
    const Mount_Dir dir(Mount_Kind::Xfs, &why);
    if (dir.Path.empty()) GTEST_SKIP() << why;
    Expect_Saved_In_Place(GetParam(), dir.Path);
}

INSTANTIATE_TEST_SUITE_P(Edits, Save_Strategy, ::testing::ValuesIn(Strategy_Cases()),
                         [](const ::testing::TestParamInfo<Strategy_Case>& info) { return info.param.Name; });

} // namespace
} // namespace korvel::test
