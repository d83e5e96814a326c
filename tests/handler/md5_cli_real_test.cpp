// SPDX-License-Identifier: Apache-2.0
// The MD5 options end to end on files made by ffmpeg: embed in one run,
// verify in a later run, notice one changed byte of audio or video data, and
// leave the data and the file's readability as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Riff_Document.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

struct Copied {
    std::string Path;
    std::vector<std::string> Digests; // ffmpeg's, before any change
};

// Copies of the given real files, sorted by name as the batch run visits them.
std::vector<Copied> Copy_Reals(const std::vector<Real>& kinds, const Temp_Dir& dir, std::string* why)
{
    std::vector<Copied> copies;
    for (Real kind : kinds) {
        const std::string source = Real_File(kind, why);
        if (source.empty()) return {};
        const std::string copy = dir.File(fs::path(source).filename().string());
        fs::copy_file(source, copy);
        copies.push_back({copy, Streamhash(copy)});
    }
    std::sort(copies.begin(), copies.end(), [](const Copied& a, const Copied& b) { return a.Path < b.Path; });
    return copies;
}

std::vector<std::string> With_Files(std::vector<std::string> options, const std::vector<Copied>& files)
{
    for (const Copied& f : files) options.push_back(f.Path);
    return options;
}

bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// The "MD5 " chunk of the first "AVI " list: right after "hdrl", or (with
// "--append") its last child; its body holds ffmpeg's digests reversed.
void Expect_Embedded(const Copied& file, bool appended)
{
    SCOPED_TRACE(file.Path);
    Riff_Walk walk(file.Path);
    const std::vector<Walk_Chunk> avi = walk.Children(walk.Top().at(0));
    const auto md5 = std::find_if(avi.begin(), avi.end(), [](const Walk_Chunk& c) { return c.Id == "MD5 "; });
    ASSERT_NE(md5, avi.end());
    EXPECT_EQ(std::count_if(avi.begin(), avi.end(), [](const Walk_Chunk& c) { return c.Id == "MD5 "; }), 1);
    if (appended) {
        EXPECT_EQ(md5 + 1, avi.end());
    } else {
        ASSERT_NE(md5, avi.begin());
        EXPECT_EQ((md5 - 1)->Type, "hdrl");
    }
    EXPECT_EQ(walk.Read(md5->Body(), size_t(md5->Size)), Md5_Chunk_Body(file.Digests));
}

void Expect_Data_Intact(const Copied& file)
{
    EXPECT_EQ(Streamhash(file.Path), file.Digests) << file.Path;
    std::string errors;
    EXPECT_TRUE(Probe_Clean(file.Path, &errors)) << file.Path << ": " << errors;
}

// Flips one byte in the middle of the body of a data chunk in the middle
// of the movie data, found by a walk of our own.
void Damage_One_Data_Byte(const std::string& path)
{
    Riff_Walk walk(path);
    std::vector<Walk_Chunk> chunks = walk.Data_Chunks("00dc");
    if (chunks.empty()) chunks = walk.Data_Chunks("00wb");
    ASSERT_FALSE(chunks.empty()) << path;
    const Walk_Chunk& chunk = chunks[chunks.size() / 2];
    ASSERT_GT(chunk.Size, 0u);
    const uint64_t at = chunk.Body() + chunk.Size / 2;
    const char old = walk.Read(at, 1)[0];
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(at));
    file.put(char(old ^ 0x5A));
    ASSERT_TRUE(file.good()) << path;
}

TEST(Md5_Cli_Real, Embed_Verify_And_Detect_A_Changed_Byte)
{
    Temp_Dir dir;
    std::string why;
    const std::vector<Copied> files = Copy_Reals(Small_Reals(), dir, &why);
    if (files.empty()) GTEST_SKIP() << why;

    const Cli_Result embed = Run_Front_End(With_Files({"--md5-embed", "--verbose"}, files));
    EXPECT_EQ(embed.Exit, 0) << embed.Err;
    EXPECT_EQ(embed.Err, "");
    for (const Copied& f : files) {
        EXPECT_TRUE(Has(embed.Out, f.Path + ": md5stored, (empty) --> " + Joined_Digests(f.Digests))) << embed.Out;
        EXPECT_TRUE(Has(embed.Out, f.Path + ": Is modified")) << embed.Out;
        Expect_Embedded(f, false);
        Expect_Data_Intact(f);
    }

    const Cli_Result verify = Run_Front_End(With_Files({"--md5-verify", "--verbose"}, files));
    EXPECT_EQ(verify.Exit, 0) << verify.Err;
    for (const Copied& f : files) {
        EXPECT_TRUE(Has(verify.Out, f.Path + ": MD5, verified")) << verify.Out;
        EXPECT_TRUE(Has(verify.Out, f.Path + ": Nothing to do")) << verify.Out;
    }
    EXPECT_EQ(verify.Out.find("failed"), std::string::npos) << verify.Out;

    // One byte of one data chunk changes in the file in the middle of the run.
    const size_t victim = files.size() / 2;
    Damage_One_Data_Byte(files[victim].Path);

    // The report file gets each line before the save, which starts the
    // file's error text afresh.
    const std::string report = dir.File("tech.csv");
    const Cli_Result go_on =
        Run_Front_End(With_Files({"--md5-verify", "--continue-errors", "--verbose", "--out-tech=" + report}, files));
    const std::string cells = Read_All(report);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].Path;
        SCOPED_TRACE(path);
        const bool damaged = i == victim;
        // The damaged byte is in stream 0.
        EXPECT_EQ(Has(go_on.Out, path + ": MD5, failed verification (stream 0)"), damaged) << go_on.Out;
        EXPECT_EQ(Has(go_on.Out, path + ": MD5, verified"), !damaged) << go_on.Out;
        EXPECT_EQ(Report_Cell(cells, path, "Errors"), damaged ? "MD5, failed verification (stream 0)" : "");
        EXPECT_EQ(Report_Cell(cells, path, "Information"), damaged ? "" : "MD5, verified");
        EXPECT_EQ(Report_Cell(cells, path, "MD5Stored"), Joined_Digests(files[i].Digests));
        if (!damaged) {
            EXPECT_EQ(Report_Cell(cells, path, "MD5Generated"), Joined_Digests(files[i].Digests));
        }
    }
    EXPECT_NE(Report_Cell(cells, files[victim].Path, "MD5Generated"), Joined_Digests(files[victim].Digests));

    // A run that only verifies checks every file, also without
    // "--continue-errors", and its exit code tells that one failed.
    const Cli_Result all = Run_Front_End(With_Files({"--md5-verify"}, files));
    EXPECT_TRUE(Has(all.Err, files[victim].Path + ": MD5, failed verification (stream 0)")) << all.Err;
    EXPECT_FALSE(Has(all.Err, "Correct errors before trying again")) << all.Err;
    EXPECT_TRUE(Has(all.Err, "MD5 summary: " + std::to_string(files.size() - 1) + " verified, 1 failed, 0 without a stored MD5"))
        << all.Err;
    EXPECT_EQ(all.Out, "");
    EXPECT_EQ(all.Exit, 1);
}

TEST(Md5_Cli_Real, Appended_Chunk_Ends_The_Avi_List)
{
    Temp_Dir dir;
    std::string why;
    const std::vector<Copied> files = Copy_Reals({Real::Mjpeg_Pcm, Real::Two_Audio}, dir, &why);
    if (files.empty()) GTEST_SKIP() << why;

    const Cli_Result embed = Run_Front_End(With_Files({"--md5-embed", "--append"}, files));
    EXPECT_EQ(embed.Exit, 0) << embed.Err;
    EXPECT_EQ(embed.Err, "\n");
    for (const Copied& f : files) {
        Expect_Embedded(f, true);
        Expect_Data_Intact(f);
    }
    const Cli_Result verify = Run_Front_End(With_Files({"--md5-verify", "--verbose"}, files));
    for (const Copied& f : files) EXPECT_TRUE(Has(verify.Out, f.Path + ": MD5, verified")) << verify.Out;
}

TEST(Md5_Cli_Real, Overwrite_Replaces_A_Stale_Digest)
{
    Temp_Dir dir;
    std::string why;
    const std::vector<Copied> files = Copy_Reals({Real::Ffv1_Pcm24}, dir, &why);
    if (files.empty()) GTEST_SKIP() << why;
    const Copied& f = files[0];
    const std::string stale(32, '0');
    const std::string stale_text = stale + " / " + stale;

    // A stored text that no longer matches, set through the field itself.
    {
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(f.Path));
        ASSERT_TRUE(doc.Set("MD5Stored", stale_text));
        ASSERT_TRUE(doc.Save()) << doc.Errors_Text();
    }
    const Cli_Result set = Run_Front_End({"--md5-embed", "--continue-errors", "--out-tech", f.Path});
    EXPECT_EQ(Report_Cell(set.Out, f.Path, "MD5Stored"), stale_text) << "plain embedding keeps a stored digest";
    EXPECT_TRUE(Has(set.Err, f.Path + ": MD5, not embedded: the stored MD5 does not match the data (streams 0, 1); "
                                      "--md5-embed-overwrite replaces it"))
        << set.Err;
    EXPECT_EQ(set.Exit, 1);

    const Cli_Result refused = Run_Front_End({"--md5-embed-overwrite", "--reject-overwrite", "--continue-errors", f.Path});
    EXPECT_TRUE(Has(refused.Err, f.Path + ": overwriting is not authorized (md5stored)")) << refused.Err;

    const Cli_Result overwrite = Run_Front_End({"--md5-verify", "--md5-embed-overwrite", "--verbose", "--continue-errors", f.Path});
    EXPECT_TRUE(Has(overwrite.Out, f.Path + ": MD5, failed verification (streams 0, 1)")) << overwrite.Out;
    EXPECT_TRUE(Has(overwrite.Out, f.Path + ": md5stored, " + stale_text + " --> " + Joined_Digests(f.Digests)))
        << overwrite.Out;
    Expect_Embedded(f, false);
    Expect_Data_Intact(f);

    const Cli_Result verify = Run_Front_End({"--md5-verify", "--verbose", f.Path});
    EXPECT_EQ(verify.Exit, 0);
    EXPECT_TRUE(Has(verify.Out, f.Path + ": MD5, verified")) << verify.Out;
}

TEST(Md5_Cli_Real, OpenDml_Embed_And_Verify)
{
    std::string why;
    const std::string source = Real_File(Real::OpenDML, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    // A copy, and room for the writer's temporary file beside it.
    const uint64_t size = fs::file_size(source);
    if (fs::space(dir.Path).available < 2 * size + (uint64_t(256) << 20))
        GTEST_SKIP() << "not enough free disk space for two copies of " << source;
    const std::vector<Copied> files = Copy_Reals({Real::OpenDML}, dir, &why);
    ASSERT_EQ(files.size(), 1u) << why;
    const Copied& f = files[0];

    const Cli_Result embed = Run_Front_End({"--md5-verify", "--md5-embed", "--verbose", f.Path});
    EXPECT_EQ(embed.Exit, 0) << embed.Err;
    EXPECT_TRUE(Has(embed.Out, f.Path + ": MD5, no existing MD5 chunk")) << embed.Out;
    EXPECT_TRUE(Has(embed.Out, f.Path + ": md5stored, (empty) --> " + Joined_Digests(f.Digests))) << embed.Out;
    // The read-back after the save.
    EXPECT_TRUE(Has(embed.Out, f.Path + ": MD5, verified")) << embed.Out;
    Expect_Embedded(f, false);
    Riff_Walk walk(f.Path);
    size_t avix = 0;
    for (const Walk_Chunk& top : walk.Top()) avix += top.Type == "AVIX";
    EXPECT_GE(avix, 1u);
    Expect_Data_Intact(f);

    const Cli_Result verify = Run_Front_End({"--md5-verify", "--verbose", f.Path});
    EXPECT_EQ(verify.Exit, 0) << verify.Err;
    EXPECT_TRUE(Has(verify.Out, f.Path + ": MD5, verified")) << verify.Out;
}

} // namespace
} // namespace korvel::test
