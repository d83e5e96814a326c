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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Frame_Digests.h"
#include "handler/Riff_Document.h"
#include "handler/Stream_Digests.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// ffmpeg's digests of each packet, per stream in packet order: "size hex".
using Per_Stream = std::map<uint32_t, std::vector<std::string>>;

// Asks ffmpeg for one line per packet and turns each into "size hex", filed under its stream.
// Korvel_Frames builds the same text, so the two maps can be compared with ==.
Per_Stream Ffmpeg_Frames(const std::string& path, Hash_Algorithm algorithm)
{
    // MD5 has a muxer of its own, framemd5. Any other algorithm goes through framehash, which
    // takes its name after -hash, as in "-f framehash -hash sha256".
    const std::string format = algorithm == Hash_Algorithm::Md5
                                   ? "-f framemd5"
                                   : std::string("-f framehash -hash ") + Names_Of(algorithm).Lower;
    // Starts at a value other than 0, so that a status never filled in can not pass for success.
    int status = -1;
    // "-map 0" takes all streams and not just ffmpeg's default choice. "-c copy" hashes the
    // packets as stored; without it ffmpeg would decode them and the digests would be of other
    // bytes.
    const std::string out =
        Run("ffmpeg -nostdin -v error -i " + Shell_Quote(path) + " -map 0 -c copy " + format + " -", &status);
    EXPECT_EQ(status, 0) << path;
    Per_Stream frames;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The muxer opens its output with header lines that start with '#'; they hold no packet.
        if (line.empty() || line[0] == '#') continue;
        // stream_index, dts, pts, duration, size, hash
        std::vector<std::string> cells;
        std::istringstream cell_in(line);
        // Cells are padded with spaces after the comma, so the leading spaces are cut off. A cell
        // needs at least one character that is not a space, as substr throws on npos.
        for (std::string cell; std::getline(cell_in, cell, ',');) cells.push_back(cell.substr(cell.find_first_not_of(' ')));
        if (cells.size() != 6) continue;
        // Size and hash are the fifth and sixth cells: "0, 0, 0, 1, 8204, ab12" adds "8204 ab12"
        // to stream 0. The time stamps are dropped, since the chunk records have nothing to set
        // against them here.
        frames[uint32_t(std::stoul(cells[0]))].push_back(cells[4] + " " + cells[5]);
    }
    return frames;
}

// The same from korvel's chunks. ffmpeg makes no packet of an empty chunk:
// those are left out here (the list keeps them, with their index).
Per_Stream Korvel_Frames(const std::vector<Frame_Record>& records)
{
    // A stream gets a key only with its first chunk that is not empty. A stream of empty chunks is
    // therefore absent, as it is in ffmpeg's map.
    Per_Stream frames;
    for (const Frame_Record& r : records)
        if (r.Size != 0) frames[r.Stream].push_back(Format_Unsigned(r.Size) + " " + Digest::Hex(r.Digest));
    return frames;
}

// Gathers what is written to it in one string. Each call appends, so lines may arrive in pieces of
// any size.
class Text_Sink : public Byte_Sink {
public:
    void Take(const uint8_t* data, size_t size) override { Text.append(reinterpret_cast<const char*>(data), size); }
    std::string Text;
};

// The chunks of the lines the handler wrote for the list, read back.
std::vector<Frame_Record> Listed_Frames(Riff_Document& doc)
{
    // A document without frame digests gives an empty list here, which Expect_All_Digests_Match
    // turns into a failure with its last check.
    if (!doc.Frames) return {};
    Text_Sink lines;
    EXPECT_TRUE(doc.Frames->Lines_To(lines));
    Frame_List list;
    std::string error;
    // The document writes only the data lines, so the header and a file line are put before them
    // to make a complete list. Reading it with the real parser tests the written form as well as
    // the digests. The name "f" is arbitrary but has to be the one looked up below.
    EXPECT_TRUE(Parse_Frame_List(Lines_Of(Frame_List_Header(doc.Settings.Hash) + Frame_List_File_Line("f") + lines.Text), list, error))
        << error;
    return list.Files["f"];
}

// Gives one digest per stream, in ffmpeg's stream order, so the position in the vector is the
// stream's index.
std::vector<std::string> Ffmpeg_Streams(const std::string& path, Hash_Algorithm algorithm)
{
    const std::string out = Run("ffmpeg -nostdin -v error -i " + Shell_Quote(path) + " -map 0 -c copy -f streamhash -hash "
                                + Names_Of(algorithm).Lower + " -");
    std::vector<std::string> digests;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // A line reads like "0,v,SHA256=ab12", of which "ab12" is kept. Lines without an equal
        // sign are passed over.
        const size_t equal = line.find('=');
        if (equal != std::string::npos) digests.push_back(line.substr(equal + 1));
    }
    return digests;
}

std::string Coreutils(const std::string& path, Hash_Algorithm algorithm)
{
    // The tool's name is the algorithm's with "sum" added, and its line starts with the digest:
    // two hex digits a byte, so 64 characters for the 32 bytes of SHA-256. This holds for plain
    // paths only: for a name with a backslash or line feed the tool puts a backslash before the
    // digest, which would shift the cut.
    return Run(std::string(Names_Of(algorithm).Lower) + "sum " + Shell_Quote(path)).substr(0, 2 * Names_Of(algorithm).Size);
}

// One opening with every digest asked for: per stream, per chunk and of the
// whole file.
void Expect_All_Digests_Match(const std::string& path, Hash_Algorithm algorithm)
{
    SCOPED_TRACE(path + ", " + Names_Of(algorithm).Lower);
    Riff_Document doc;
    // The settings come before Open, which does the reading. Md5_Generate asks for the stream
    // digests whatever the algorithm is; Hash decides which one is used.
    doc.Settings.Md5_Generate = true;
    doc.Settings.File_Digest = true;
    doc.Settings.Frame_Digests = true;
    doc.Settings.Hash = algorithm;
    doc.Frame_Lines = true;
    // A failed ASSERT leaves this function only, not the test that called it, so a caller's loop
    // goes on to the next algorithm or file.
    ASSERT_TRUE(doc.Open(path)) << doc.Errors_Text();
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    // The field keeps the name MD5Generated when it holds SHA digests.
    EXPECT_EQ(Stream_Entries(doc.Get("MD5Generated")), Ffmpeg_Streams(path, algorithm));
    EXPECT_EQ(doc.File_Digest_Hex, Coreutils(path, algorithm));
    const Per_Stream ours = Korvel_Frames(Listed_Frames(doc));
    EXPECT_EQ(ours, Ffmpeg_Frames(path, algorithm));
    // Two empty maps would be equal too, so the match above counts only when there were chunks to
    // compare.
    EXPECT_FALSE(ours.empty());
}

TEST(Fixity_Real, Digests_Of_Streams_Chunks_And_File_Match_Ffmpeg_And_Coreutils)
{
    std::string why;
    for (const Real kind : Small_Reals()) {
        const std::string path = Real_File(kind, &why);
        // The skip returns from the whole test: the first corpus file that can not be had ends it,
        // with the reason in why.
        if (path.empty()) GTEST_SKIP() << why;
        // MD5 takes the framemd5 way through Ffmpeg_Frames, the two others the framehash way.
        for (const Hash_Algorithm algorithm : {Hash_Algorithm::Md5, Hash_Algorithm::Sha256, Hash_Algorithm::Sha512})
            Expect_All_Digests_Match(path, algorithm);
    }
}

TEST(Fixity_Real, OpenDml_File_Over_1_GiB)
{
    std::string why;
    const std::string path = Real_File(Real::OpenDML, &why);
    if (path.empty()) GTEST_SKIP() << why;
    // 1 << 30 is 1073741824 bytes. Without this check a shorter corpus file would pass and leave
    // the large case untested.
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
    // Each name gets another corpus file, so Small_Reals() has to have at least three entries.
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
        // The namespace is needed inside a test body: there a plain Run finds the member function
        // of testing::Test first. Standard error is joined to the output so that a warning of the
        // tool is seen by the line count below.
        const std::string check = test::Run(lower + "sum -c " + Shell_Quote(manifest) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        // One line for each of the three files. The line feed inside the third name adds none,
        // because the tool prints that name escaped; a warning would make the count four or more.
        EXPECT_EQ(std::count(check.begin(), check.end(), '\n'), 3) << check;
        // Byte for byte what the tool itself writes for the same names.
        // In the order of the run: byte-wise by name.
        std::vector<std::string> sorted = paths;
        // The run was given plain, back, line; the manifest is expected as back, line, plain. The
        // shared directory prefix does not affect the order.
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
    // Taken before the run, as the reference for the audio and video data after the title has been
    // changed in place.
    const std::vector<std::string> streams = Streamhash(path);
    const Cli_Result run = Run_Front_End({"--hash=sha256", "--INAM=Day Train", "--out-manifest=" + manifest, path});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    // The tool reads the file after the save, so a digest taken from the file as first opened
    // would not match: the new title changed its bytes.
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
    // An ASSERT, because the elements 0 to 2 are used below without a further check.
    ASSERT_EQ(streams.size(), 3u);
    const std::string file = Coreutils(path, Hash_Algorithm::Sha256);
    // Only the columns of computed digests follow the algorithm. MD5Stored keeps its name, as it
    // stands for the digests in the file's own MD5 chunk.
    EXPECT_NE(run.Out.find(",iXML,MD5Stored,SHA256Generated,FileSHA256,Errors,Information\r\n"), std::string::npos) << run.Out;
    // The row is matched from the empty MD5Stored cell on: the three stream digests share one
    // cell, parted by " / ", then comes the file's digest, then the empty Errors and Information
    // cells.
    EXPECT_NE(run.Out.find(",," + streams[0] + " / " + streams[1] + " / " + streams[2] + "," + file + ",,\r\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\"file_sha256\": \"" + file + "\""), std::string::npos) << run.Out;
    // In JSON a stream's digest is a value of its own, not part of a joined text, so one from the
    // middle is looked for with its closing quote.
    EXPECT_NE(run.Out.find("\"sha256_generated\": \"" + streams[1] + "\""), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("md5_generated"), std::string::npos) << run.Out;
}

// Changes three bytes in the middle of the body of a data chunk.
void Damage_Chunk(const std::string& path, const Walk_Chunk& chunk)
{
    // Opened for reading and writing: with out alone the file would be emptied. The bytes are
    // overwritten in place, so the length and all offsets stay as they were.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // For a size of 8204 the bytes at 4102 to 4104 of the body are changed. The chunk needs at
    // least 5 bytes, or the write would run past its end.
    file.seekp(std::streamoff(chunk.Body() + chunk.Size / 2));
    file.write("XYZ", 3);
    ASSERT_TRUE(file.good());
}

TEST(Fixity_Real, Damaged_Copy_Names_The_Damaged_Chunk)
{
    std::string why;
    Temp_Dir dir;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string path = dir.File("reel.avi"), list = dir.File("frames.txt");
    fs::copy_file(source, path);
    // The list has to be written while the copy is still whole; it is the reference for both
    // verifications.
    const Cli_Result written = Run_Front_End({"--hash=sha256", "--out-frames=" + list, path});
    ASSERT_EQ(written.Exit, 0) << written.Err;
    const Cli_Result clean = Run_Front_End({"--hash=sha256", "--verify-frames=" + list, "-v", path});
    EXPECT_EQ(clean.Exit, 0) << clean.Err;
    EXPECT_NE(clean.Out.find(path + ": frame digests, verified\n"), std::string::npos) << clean.Out;

    // Three bytes inside the body of the 18th video chunk.
    Riff_Walk walk(path);
    const std::vector<Walk_Chunk> video = walk.Data_Chunks("00dc");
    // Index 17 counts from 0, so at least 18 chunks are needed.
    ASSERT_GT(video.size(), 17u);
    Damage_Chunk(path, video[17]);
    const Cli_Result damaged = Run_Front_End({"--hash=sha256", "--verify-frames=" + list, path});
    EXPECT_EQ(damaged.Exit, 1);
    EXPECT_EQ(damaged.Out, "");
    // The message counts from 0 as well, and its offset is that of the chunk itself, not of the
    // changed bytes in its body.
    const std::string expected = path + ": frame digests, failed verification, stream 0: 1 of " + std::to_string(video.size())
                                 + " chunks differ, the first at index 17 (offset " + std::to_string(video[17].Offset)
                                 + ")\n";
    EXPECT_NE(damaged.Err.find(expected), std::string::npos) << damaged.Err;
    // The audio was not touched, so a word about stream 1 would be a false alarm.
    EXPECT_EQ(damaged.Err.find("stream 1"), std::string::npos) << damaged.Err;
}

// Every line of the run's standard error, each after its time stamp when
// it begins a block.
void Expect_Err(const std::string& err, const std::string& expected)
{
    // The stamp may stand at the start of the text or after a line feed. "$1" puts that line feed
    // back; otherwise the blocks would run together. What is left is compared as a whole, so an
    // extra message fails too.
    EXPECT_EQ(std::regex_replace(err, std::regex(std::string("(^|\n)") + Stamp + " "), "$1"), expected);
}

TEST(Fixity_Real, Stream_Digests_Of_Any_Algorithm_Are_Listed_And_Verified)
{
    // The list holds what ffmpeg's streamhash gives, for every corpus file
    // and the OpenDML file over 1 GiB; each verifies against it as against
    // an "MD5 " chunk, with the same summary.
    std::string why;
    std::vector<std::string> paths;
    for (const Real kind : Small_Reals()) paths.push_back(Real_File(kind, &why));
    paths.push_back(Real_File(Real::OpenDML, &why));
    for (const std::string& path : paths)
        if (path.empty()) GTEST_SKIP() << why;
    // The list is expected in byte-wise order of the names even with two jobs, and the expected
    // text below is built by walking the same vector.
    std::sort(paths.begin(), paths.end());
    Temp_Dir dir;
    for (const Hash_Algorithm algorithm : {Hash_Algorithm::Sha256, Hash_Algorithm::Md5}) {
        const std::string lower = Names_Of(algorithm).Lower, upper = Names_Of(algorithm).Upper;
        SCOPED_TRACE(lower);
        const std::string list = dir.File(lower + ".txt");
        std::vector<std::string> args = {"--hash=" + lower, "--out-streams=" + list, "--jobs=2"};
        args.insert(args.end(), paths.begin(), paths.end());
        const Cli_Result written = Run_Front_End(args);
        EXPECT_EQ(written.Exit, 0) << written.Err;
        EXPECT_EQ(written.Out, "");
        EXPECT_EQ(written.Err, "\n");
        std::string expected = "#korvel stream digests\n#algorithm: " + lower + "\n#columns: stream, " + lower + "\n";
        for (const std::string& path : paths) {
            expected += "#file: " + path + "\n";
            const std::vector<std::string> streams = Ffmpeg_Streams(path, algorithm);
            // A line is the stream's index and its digest, as in "0, ab12".
            for (size_t i = 0; i < streams.size(); ++i) expected += std::to_string(i) + ", " + streams[i] + "\n";
        }
        EXPECT_EQ(Read_All(list), expected);

        for (const std::vector<std::string>& verify :
             {std::vector<std::string>{"--verify-streams=" + list}, {"--md5-verify", "--verify-streams=" + list, "-v"}}) {
            // The arguments are built anew, so that --out-streams is not given again and the list
            // stays as written.
            args = {"--hash=" + lower};
            args.insert(args.end(), verify.begin(), verify.end());
            args.insert(args.end(), paths.begin(), paths.end());
            const Cli_Result run = Run_Front_End(args);
            // The first set has one argument, the second three, the last of them -v. The second
            // also shows that --md5-verify goes with SHA256 once a list is given.
            const bool verbose = verify.size() > 1;
            EXPECT_EQ(run.Exit, 0) << run.Err;
            // The line that ends the messages goes with them to the output
            // under -v.
            EXPECT_EQ(run.Err, (verbose ? "" : "\n") + upper + " summary: " + std::to_string(paths.size())
                                   + " verified, 0 failed, 0 without a stored " + upper + "\n");
            if (!verbose) {
                EXPECT_EQ(run.Out, "");
            }
            for (const std::string& path : paths) {
                const bool told = run.Out.find(path + ": " + upper + ", verified\n") != std::string::npos;
                // Checked both ways: each file is named as verified under -v, and none is without
                // it.
                EXPECT_EQ(told, verbose) << run.Out;
            }
        }
    }
}

TEST(Fixity_Real, Changed_Byte_Fails_The_Verification_Of_Its_Stream_Only)
{
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string video = dir.File("a.avi"), audio = dir.File("b.avi"), clean = dir.File("c.avi");
    const std::string unlisted = dir.File("d.avi"), list = dir.File("streams.txt");
    for (const std::string& path : {video, audio, clean}) fs::copy_file(source, path);
    // Only three files are listed, and all are still whole. The fourth is copied afterwards and
    // the damage comes later still, so the list knows nothing of either.
    ASSERT_EQ(Run_Front_End({"--hash=sha512", "--out-streams=" + list, video, audio, clean}).Exit, 0);
    fs::copy_file(source, unlisted);
    const std::vector<std::string> streams = Streamhash(clean);
    {
        Riff_Walk walk(video);
        const std::vector<Walk_Chunk> chunks = walk.Data_Chunks("00dc");
        ASSERT_GT(chunks.size(), 17u);
        Damage_Chunk(video, chunks[17]);
    }
    {
        Riff_Walk walk(audio);
        const std::vector<Walk_Chunk> chunks = walk.Data_Chunks("01wb");
        ASSERT_GT(chunks.size(), 3u);
        Damage_Chunk(audio, chunks[3]);
    }
    const Cli_Result run = Run_Front_End({"--md5-verify", "--hash=sha512", "--verify-streams=" + list, video, audio, clean, unlisted});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Out, "");
    // Only failures are told without -v. The clean file and the unlisted one appear just in the
    // counts: c.avi as verified, a.avi and b.avi as failed, d.avi as without a stored digest.
    Expect_Err(run.Err, video + ": SHA512, failed verification (stream 0)\n" + audio
                            + ": SHA512, failed verification (stream 1)\n"
                              "\nSHA512 summary: 1 verified, 2 failed, 1 without a stored SHA512\n");
    const Cli_Result told = Run_Front_End({"--hash=sha512", "--verify-streams=" + list, "-v", unlisted});
    // A file the list does not know makes the exit 1 even when nothing failed.
    EXPECT_EQ(told.Exit, 1);
    EXPECT_NE(told.Out.find(unlisted + ": SHA512, not verified: the list has no digests of this file\n"), std::string::npos)
        << told.Out;
    EXPECT_EQ(Streamhash(clean), streams) << "a verification changes nothing";
}

TEST(Fixity_Real, Report_Files_Hold_The_Digest_Of_The_Saved_File)
{
    // With the run and with its jobs, the technical and JSON report files
    // tell the file as the save left it, as the console and the manifest do.
    std::string why;
    const std::string source = Real_File(Real::Metadata, &why);
    if (source.empty()) GTEST_SKIP() << why;
    for (const std::string jobs : {"--jobs=1", "--jobs=2"}) {
        SCOPED_TRACE(jobs);
        // New for each round, so the copies start with the old title and the report files do not
        // exist yet.
        Temp_Dir dir;
        const std::string a = dir.File("a.avi"), b = dir.File("b.avi");
        const std::string tech = dir.File("tech.csv"), json = dir.File("report.json");
        fs::copy_file(source, a);
        fs::copy_file(source, b);
        const std::vector<std::string> streams = Streamhash(a);
        // --out-tech is given twice, once with a file and once bare for the console, so that both
        // can be compared after the same run.
        const Cli_Result run = Run_Front_End({"--hash=sha256", "--file-hash", "--INAM=Day Train", "--out-tech=" + tech,
                                              "--out-json=" + json, "--out-tech", jobs, a, b});
        EXPECT_EQ(run.Exit, 0) << run.Err;
        for (const std::string& path : {a, b}) {
            const std::string digest = Coreutils(path, Hash_Algorithm::Sha256);
            // The commas on both sides make sure the digest fills a cell of its own.
            const std::string cell = "," + digest + ",";
            EXPECT_NE(Read_All(tech).find(cell), std::string::npos) << Read_All(tech);
            EXPECT_NE(run.Out.find(cell), std::string::npos) << run.Out;
            EXPECT_NE(Read_All(json).find("\"file_sha256\": \"" + digest + "\""), std::string::npos) << Read_All(json);
            EXPECT_EQ(Streamhash(path), streams);
            EXPECT_EQ(Probe_Tag(path, "title"), "Day Train");
        }
        // The console ends with one more line feed than the file; all else has to be equal,
        // including the order of the rows.
        EXPECT_EQ(Read_All(tech) + "\n", run.Out) << "the file holds the console's lines";
    }
}

TEST(Fixity_Real, Chunk_List_Names_With_Backslashes_And_Line_Feeds_Read_Back)
{
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    // The third name is a real backslash followed by the letter n. Its backslash has to be doubled
    // in the list, or it would read back as a line feed.
    const std::vector<std::string> names = {"back\\slash.avi", "line\nfeed.avi", "\\n.avi", "plain.avi"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(dir.File(name));
        fs::copy_file(source, paths.back());
    }
    const std::string list = dir.File("frames.txt");
    std::vector<std::string> args = {"--out-frames=" + list};
    args.insert(args.end(), paths.begin(), paths.end());
    ASSERT_EQ(Run_Front_End(args).Exit, 0);
    const std::string text = Read_All(list);
    // A backslash before the name marks it as escaped, and the line feed is written as backslash
    // and n, which keeps the entry on one line. dir.File only builds the expected text here; no
    // such file exists.
    EXPECT_NE(text.find("#file: \\" + dir.File("line\\nfeed.avi") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#file: \\" + dir.File("back\\\\slash.avi") + "\n"), std::string::npos) << text;
    // A name with nothing to escape goes without the mark.
    EXPECT_NE(text.find("#file: " + dir.File("plain.avi") + "\n"), std::string::npos) << text;
    // Only the first argument changes from writing to verifying; the paths stay the same, so each
    // name must be found again under its escaped form.
    args[0] = "--verify-frames=" + list;
    args.push_back("-v");
    const Cli_Result run = Run_Front_End(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    for (const std::string& path : paths)
        EXPECT_NE(run.Out.find(path + ": frame digests, verified\n"), std::string::npos) << run.Out;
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
         "--hash=sha512 can not go with --md5-verify: the MD5 chunk holds MD5 digests only; --verify-streams=FILE "
         "verifies against the list that --out-streams=FILE wrote\n"},
        {{"--hash=crc32", "a.avi"}, "--hash=crc32 is unknown: the algorithms are md5, sha1, sha256, sha512\n"},
    };
    // The files named a.avi are not made for this test: the arguments alone decide. The refusal
    // goes to standard output, and nothing to standard error.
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
    // The directory "missing" is never made, so the manifest can not be created in it. The second
    // case names the input as its own output. The last gives a sha256 list without --hash, and the
    // run's default is another algorithm.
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
        // Searched for and not compared whole, since standard error holds more than this message,
        // among it the closing advice checked next.
        EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Correct errors before trying again\n"), std::string::npos) << run.Err;
    }
    // Matters most for the case whose output is the AVI file itself: the refusal has to come
    // before that file is opened for writing, which would empty it.
    EXPECT_EQ(Read_All(path), before) << "the AVI file is as it was";
}

} // namespace
} // namespace korvel::test
