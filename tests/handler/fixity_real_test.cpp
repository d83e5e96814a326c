// SPDX-License-Identifier: Apache-2.0
// Digests beyond the per-stream MD5, on files made by ffmpeg and checked
// against independent tools: per-stream SHA digests against ffmpeg's
// streamhash, per-chunk digests against framemd5 and framehash, the whole
// file's digest and the manifest against sha256sum and md5sum, all from one
// read; and a damaged copy whose chunk verification names the damaged chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Frame_Digests.h"
#include "handler/Riff_Document.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// ffmpeg's digests of each packet, per stream in packet order: "size hex".
using Per_Stream = std::map<uint32_t, std::vector<std::string>>;

Per_Stream Ffmpeg_Frames(const std::string& path, Hash_Algorithm algorithm)
{
    const std::string format = algorithm == Hash_Algorithm::Md5
                                   ? "-f framemd5"
                                   : std::string("-f framehash -hash ") + Names_Of(algorithm).Lower;
    int status = -1;
    const std::string out =
        Run("ffmpeg -nostdin -v error -i " + Shell_Quote(path) + " -map 0 -c copy " + format + " -", &status);
    EXPECT_EQ(status, 0) << path;
    Per_Stream frames;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // stream_index, dts, pts, duration, size, hash
        std::vector<std::string> cells;
        std::istringstream cell_in(line);
        for (std::string cell; std::getline(cell_in, cell, ',');) cells.push_back(cell.substr(cell.find_first_not_of(' ')));
        if (cells.size() != 6) continue;
        frames[uint32_t(std::stoul(cells[0]))].push_back(cells[4] + " " + cells[5]);
    }
    return frames;
}

// The same from korvel's chunks. ffmpeg makes no packet of an empty chunk:
// those are left out here (the list keeps them, with their index).
Per_Stream Korvel_Frames(const std::vector<Frame_Record>& records)
{
    Per_Stream frames;
    for (const Frame_Record& r : records)
        if (r.Size != 0) frames[r.Stream].push_back(Format_Unsigned(r.Size) + " " + Digest::Hex(r.Digest));
    return frames;
}

std::vector<std::string> Ffmpeg_Streams(const std::string& path, Hash_Algorithm algorithm)
{
    const std::string out = Run("ffmpeg -nostdin -v error -i " + Shell_Quote(path) + " -map 0 -c copy -f streamhash -hash "
                                + Names_Of(algorithm).Lower + " -");
    std::vector<std::string> digests;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t equal = line.find('=');
        if (equal != std::string::npos) digests.push_back(line.substr(equal + 1));
    }
    return digests;
}

std::string Coreutils(const std::string& path, Hash_Algorithm algorithm)
{
    return Run(std::string(Names_Of(algorithm).Lower) + "sum " + Shell_Quote(path)).substr(0, 2 * Names_Of(algorithm).Size);
}

// One opening with every digest asked for: per stream, per chunk and of the
// whole file.
void Expect_All_Digests_Match(const std::string& path, Hash_Algorithm algorithm)
{
    SCOPED_TRACE(path + ", " + Names_Of(algorithm).Lower);
    Riff_Document doc;
    doc.Settings.Md5_Generate = true;
    doc.Settings.File_Digest = true;
    doc.Settings.Frame_Digests = true;
    doc.Settings.Hash = algorithm;
    ASSERT_TRUE(doc.Open(path)) << doc.Errors_Text();
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    EXPECT_EQ(Stream_Entries(doc.Get("MD5Generated")), Ffmpeg_Streams(path, algorithm));
    EXPECT_EQ(doc.File_Digest_Hex, Coreutils(path, algorithm));
    const Per_Stream ours = Korvel_Frames(doc.Frames);
    EXPECT_EQ(ours, Ffmpeg_Frames(path, algorithm));
    EXPECT_FALSE(ours.empty());
}

TEST(Fixity_Real, Digests_Of_Streams_Chunks_And_File_Match_Ffmpeg_And_Coreutils)
{
    std::string why;
    for (const Real kind : Small_Reals()) {
        const std::string path = Real_File(kind, &why);
        if (path.empty()) GTEST_SKIP() << why;
        for (const Hash_Algorithm algorithm : {Hash_Algorithm::Md5, Hash_Algorithm::Sha256, Hash_Algorithm::Sha512})
            Expect_All_Digests_Match(path, algorithm);
    }
}

TEST(Fixity_Real, OpenDml_File_Over_1_GiB)
{
    std::string why;
    const std::string path = Real_File(Real::OpenDML, &why);
    if (path.empty()) GTEST_SKIP() << why;
    ASSERT_GT(fs::file_size(path), uint64_t(1) << 30);
    Expect_All_Digests_Match(path, Hash_Algorithm::Sha256);
}

TEST(Fixity_Real, Manifest_Passes_The_Check_Of_Sha256sum_And_Md5sum)
{
    std::string why;
    Temp_Dir dir;
    // A name with a backslash and one with a line feed are escaped as
    // sha256sum escapes them.
    const std::vector<std::string> names = {"plain.avi", "back\\slash.avi", "line\nfeed.avi"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string source = Real_File(Small_Reals()[i], &why);
        if (source.empty()) GTEST_SKIP() << why;
        paths.push_back(dir.File(names[i]));
        fs::copy_file(source, paths.back());
    }
    for (const Hash_Algorithm algorithm : {Hash_Algorithm::Md5, Hash_Algorithm::Sha256}) {
        const std::string lower = Names_Of(algorithm).Lower;
        SCOPED_TRACE(lower);
        const std::string manifest = dir.File("manifest-" + lower + ".txt");
        std::vector<std::string> args = {"--hash=" + lower, "--out-manifest=" + manifest, "--jobs=2"};
        args.insert(args.end(), paths.begin(), paths.end());
        const Cli_Result run = Run_Front_End(args);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(run.Out, "");
        int status = -1;
        const std::string check = test::Run(lower + "sum -c " + Shell_Quote(manifest) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(std::count(check.begin(), check.end(), '\n'), 3) << check;
        // Byte for byte what the tool itself writes for the same names.
        // In the order of the run: byte-wise by name.
        std::vector<std::string> sorted = paths;
        std::sort(sorted.begin(), sorted.end());
        std::string quoted;
        for (const std::string& path : sorted) quoted += " " + Shell_Quote(path);
        EXPECT_EQ(Read_All(manifest), test::Run(lower + "sum" + quoted));
    }
}

TEST(Fixity_Real, Manifest_Holds_The_File_As_The_Run_Saved_It)
{
    // The read-back after the save computes the whole file's digest again;
    // the data are untouched and the title is the new one.
    std::string why;
    const std::string source = Real_File(Real::Metadata, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("reel.avi"), manifest = dir.File("manifest.txt");
    fs::copy_file(source, path);
    const std::vector<std::string> streams = Streamhash(path);
    const Cli_Result run = Run_Front_End({"--hash=sha256", "--INAM=Day Train", "--out-manifest=" + manifest, path});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Read_All(manifest), test::Run("sha256sum " + Shell_Quote(path)));
    EXPECT_EQ(Streamhash(path), streams);
    EXPECT_EQ(Probe_Tag(path, "title"), "Day Train");
}

TEST(Fixity_Real, Reports_Name_The_Digest_Columns_By_Their_Algorithm)
{
    std::string why;
    const std::string path = Real_File(Real::Two_Audio, &why);
    if (path.empty()) GTEST_SKIP() << why;
    const Cli_Result run = Run_Front_End({"--md5-generate", "--hash=sha256", "--file-hash", "--out-tech", "--out-json", path});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::vector<std::string> streams = Ffmpeg_Streams(path, Hash_Algorithm::Sha256);
    ASSERT_EQ(streams.size(), 3u);
    const std::string file = Coreutils(path, Hash_Algorithm::Sha256);
    EXPECT_NE(run.Out.find(",iXML,MD5Stored,SHA256Generated,FileSHA256,Errors,Information\r\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(",," + streams[0] + " / " + streams[1] + " / " + streams[2] + "," + file + ",,\r\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\"file_sha256\": \"" + file + "\""), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\"sha256_generated\": \"" + streams[1] + "\""), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("md5_generated"), std::string::npos) << run.Out;
}

TEST(Fixity_Real, Damaged_Copy_Names_The_Damaged_Chunk)
{
    std::string why;
    Temp_Dir dir;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string path = dir.File("reel.avi"), list = dir.File("frames.txt");
    fs::copy_file(source, path);
    const Cli_Result written = Run_Front_End({"--hash=sha256", "--out-frames=" + list, path});
    ASSERT_EQ(written.Exit, 0) << written.Err;
    const Cli_Result clean = Run_Front_End({"--hash=sha256", "--verify-frames=" + list, "-v", path});
    EXPECT_EQ(clean.Exit, 0) << clean.Err;
    EXPECT_NE(clean.Out.find(path + ": frame digests, verified\n"), std::string::npos) << clean.Out;

    // Three bytes inside the body of the 18th video chunk.
    Riff_Walk walk(path);
    const std::vector<Walk_Chunk> video = walk.Data_Chunks("00dc");
    ASSERT_GT(video.size(), 17u);
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(video[17].Body() + video[17].Size / 2));
        file.write("XYZ", 3);
        ASSERT_TRUE(file.good());
    }
    const Cli_Result damaged = Run_Front_End({"--hash=sha256", "--verify-frames=" + list, path});
    EXPECT_EQ(damaged.Exit, 1);
    EXPECT_EQ(damaged.Out, "");
    const std::string expected = path + ": frame digests, failed verification, stream 0: 1 of " + std::to_string(video.size())
                                 + " chunks differ, the first at index 17 (offset " + std::to_string(video[17].Offset)
                                 + ")\n";
    EXPECT_NE(damaged.Err.find(expected), std::string::npos) << damaged.Err;
    EXPECT_EQ(damaged.Err.find("stream 1"), std::string::npos) << damaged.Err;
}

TEST(Fixity_Cli, Combinations_That_Can_Not_Be_Done_Are_Refused)
{
    struct Case {
        std::vector<std::string> Arguments;
        std::string Out;
    };
    const Case cases[] = {
        {{"--hash=sha256", "--md5-embed", "a.avi"},
         "--hash=sha256 can not go with --md5-embed: the MD5 chunk holds MD5 digests only\n"},
        {{"--md5-verify", "--hash=sha512", "a.avi"},
         "--hash=sha512 can not go with --md5-verify: the MD5 chunk holds MD5 digests only\n"},
        {{"--hash=crc32", "a.avi"}, "--hash=crc32 is unknown: the algorithms are md5, sha1, sha256, sha512\n"},
    };
    for (const Case& c : cases) {
        const Cli_Result run = Run_Front_End(c.Arguments);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Exit, 1);
    }
}

TEST(Fixity_Cli, Lists_And_Outputs_That_Do_Not_Fit_Stop_The_Run)
{
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("reel.avi"), junk = dir.File("junk.txt"), list = dir.File("frames.txt");
    fs::copy_file(source, path);
    Write_All(junk, "0, 0, 8204, 10, 00\n");
    ASSERT_EQ(Run_Front_End({"--hash=sha256", "--out-frames=" + list, path}).Exit, 0);
    const Bytes before = Read_All(path);
    struct Case {
        std::vector<std::string> Arguments;
        std::string Error;
    };
    const Case cases[] = {
        {{"--out-manifest=" + dir.File("missing/m.txt"), path}, "--out-manifest=file: error during file creation\n"},
        {{"--out-frames=" + path, path},
         "--out-frames=file: " + path + " is the same file as " + path + ", which is read; nothing is written\n"},
        {{"--verify-frames=" + dir.File("missing.txt"), path},
         "--verify-frames=file: " + dir.File("missing.txt") + " can not be read\n"},
        {{"--verify-frames=" + junk, path}, "--verify-frames=file: " + junk + " not a list of frame digests (line 1)\n"},
        {{"--verify-frames=" + list, path},
         "--verify-frames=file: " + list + " holds sha256 digests: give --hash=sha256\n"},
    };
    for (const Case& c : cases) {
        const Cli_Result run = Run_Front_End(c.Arguments);
        SCOPED_TRACE(c.Arguments.front());
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Correct errors before trying again\n"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(Read_All(path), before) << "the AVI file is as it was";
}

} // namespace
} // namespace korvel::test
