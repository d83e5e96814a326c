// SPDX-License-Identifier: Apache-2.0
// Batches that must not mislead, from the command line on files made by
// ffmpeg: two names of one file in a core import, faults far down in a large
// core file, folders that cannot be
// listed, and links that would make a folder scan go on for ever. Each case
// pins what the user sees (standard output, standard error, exit code).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::string Without_Stamps(const std::string& text) { return std::regex_replace(text, std::regex(Stamp), "STAMP"); }

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// reel1.avi, a copy of a real ffmpeg file, and latest.avi, a link to it, in
// `dir`. The real file's name; empty when it cannot be made (`why` says why).
std::string Reel_And_Link(const Temp_Dir& dir, std::string& why)
{
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) return source;
    fs::copy_file(source, dir.File("reel1.avi"));
    fs::create_symlink("reel1.avi", dir.File("latest.avi"));
    return source;
}

// reel1.avi and latest.avi, a link to it, each with a row of a core file.
struct Two_Rows_Case {
    const char* Name;
    const char* Latest_Title;
    const char* Reel_Title;
    std::vector<std::string> Options;
    int Exit;
    const char* Err; // "{d}" stands for the folder; "" for the run's own lines
    const char* Title_After;
};

const Two_Rows_Case Two_Rows_Cases[] = {
    {"Different_Values_Are_Refused", "New Title", "Old Title", {}, 1, "STAMP --in-core=: rows name the same file with different values, neither is applied ({d}/core.csv, row 2: "
                                                                      "{d}/latest.avi; {d}/core.csv, row 3: {d}/reel1.avi)\n\nCorrect errors before trying again\n",
     ""},
    {"Different_Values_Past_Errors_Leave_The_File_As_It_Was", "New Title", "Old Title", {"--continue-errors"}, 1, "STAMP --in-core=: rows name the same file with different values, neither is applied ({d}/core.csv, row 2: "
                                                                                                                  "{d}/latest.avi; {d}/core.csv, row 3: {d}/reel1.avi)\n\n",
     ""},
    {"Equal_Values_Are_Applied_Once", "New Title", "New Title", {"--verbose"}, 0, "", "New Title"},
};

class Two_Rows : public ::testing::TestWithParam<Two_Rows_Case> {};

TEST_P(Two_Rows, Of_One_File_In_A_Core_Import)
{
    const Two_Rows_Case& c = GetParam();
    Temp_Dir dir;
    std::string why;
    if (Reel_And_Link(dir, why).empty()) GTEST_SKIP() << why;
    const std::string reel = dir.File("reel1.avi"), latest = dir.File("latest.avi"), core = dir.File("core.csv");
    Write_All(core, "FileName,INAM\r\n" + latest + "," + c.Latest_Title + "\r\n" + reel + "," + c.Reel_Title + "\r\n");
    const Bytes before = Read_All(reel);
    const auto streams = Streamhash(reel);

    std::vector<std::string> arguments = c.Options;
    arguments.push_back("--in-core=" + core);
    const Cli_Result result = Run_Front_End(arguments);
    EXPECT_EQ(result.Exit, c.Exit);
    if (c.Exit != 0) {
        // Refused: nothing is saved.
        EXPECT_EQ(Without_Stamps(result.Err), Replace_All(c.Err, "{d}", dir.Path));
        EXPECT_EQ(Read_All(reel), before);
    } else {
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(Count(result.Out, ": Is modified\n"), 1u) << result.Out;
        EXPECT_EQ(Probe_Tag(reel, "title"), c.Title_After);
    }
    EXPECT_EQ(Streamhash(reel), streams);
    EXPECT_TRUE(fs::is_symlink(latest));
}

INSTANTIATE_TEST_SUITE_P(Cases, Two_Rows, ::testing::ValuesIn(Two_Rows_Cases),
                         [](const ::testing::TestParamInfo<Two_Rows_Case>& info) { return std::string(info.param.Name); });

// Two core files, one after the other, over reel1.avi and latest.avi (a link
// to it). "{d}" stands for the folder, "STAMP" for a time stamp.
struct Two_Imports_Case {
    const char* Name;
    const char* First;  // rows of the first core file: FileName,INAM
    const char* Second; // rows of the second: FileName,ICOP
    std::vector<std::string> Options;
    const char* Out;
    const char* Iarl_After;
};

const Two_Imports_Case Two_Imports_Cases[] = {
    // The second core file's values were dropped, without a word, for a file
    // that the first one named.
    {"The_Second_Adds_Its_Values",
     "{d}/reel1.avi,New Title\r\n",
     "{d}/reel1.avi,Copy\r\n",
     {"--verbose"},
     "STAMP {d}/reel1.avi: Is open\nSTAMP {d}/reel1.avi: INAM, (empty) --> New Title\n"
     "STAMP {d}/reel1.avi: ICOP, (empty) --> Copy\nSTAMP {d}/reel1.avi: Is modified\n",
     ""},
    // The second name was saved from what the first import's run had read,
    // after the save under the first name: "file changed since it was read",
    // exit code 1.
    {"Another_Name_Is_Read_After_The_Save",
     "{d}/latest.avi,New Title\r\n{d}/reel1.avi,New Title\r\n",
     "{d}/latest.avi,Copy\r\n",
     {"--verbose", "--IARL=Archive"},
     "STAMP {d}/latest.avi: Is open\nSTAMP {d}/latest.avi: IARL, (empty) --> Archive\n"
     "STAMP {d}/latest.avi: INAM, (empty) --> New Title\nSTAMP {d}/reel1.avi: Is open\n"
     "STAMP {d}/reel1.avi: IARL, (empty) --> Archive\nSTAMP {d}/latest.avi: ICOP, (empty) --> Copy\n"
     "STAMP {d}/latest.avi: Is modified\nSTAMP {d}/reel1.avi: Nothing to do\n",
     "Archive"},
};

class Two_Imports : public ::testing::TestWithParam<Two_Imports_Case> {};

TEST_P(Two_Imports, Of_One_File_Save_Both_Once)
{
    const Two_Imports_Case& c = GetParam();
    Temp_Dir dir;
    std::string why;
    const std::string source = Reel_And_Link(dir, why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string reel = dir.File("reel1.avi");
    Write_All(dir.File("first.csv"), "FileName,INAM\r\n" + Replace_All(c.First, "{d}", dir.Path));
    Write_All(dir.File("second.csv"), "FileName,ICOP\r\n" + Replace_All(c.Second, "{d}", dir.Path));
    const auto streams = Streamhash(reel);
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        fs::copy_file(source, reel, fs::copy_options::overwrite_existing);
        std::vector<std::string> arguments = c.Options;
        arguments.push_back(jobs);
        arguments.push_back("--in-core=" + dir.File("first.csv"));
        arguments.push_back("--in-core=" + dir.File("second.csv"));
        const Cli_Result result = Run_Front_End(arguments);
        EXPECT_EQ(Without_Stamps(result.Out), Replace_All(c.Out, "{d}", dir.Path) + "\n");
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(result.Exit, 0);
        EXPECT_EQ(Probe_Tag(reel, "title"), "New Title");
        EXPECT_EQ(Probe_Tag(reel, "copyright"), "Copy");
        EXPECT_EQ(Probe_Tag(reel, "IARL"), c.Iarl_After);
        EXPECT_EQ(Streamhash(reel), streams);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Two_Imports, ::testing::ValuesIn(Two_Imports_Cases),
                         [](const ::testing::TestParamInfo<Two_Imports_Case>& info) { return std::string(info.param.Name); });

// A core file of many blocks whose fault stands far below the rows of
// reel1.avi that come first: the import refuses it whole, as it refuses a
// small one, and the file keeps its title.
struct Far_Down_Case {
    const char* Name;
    std::vector<std::string> Options;
    const char* Err; // "{d}" stands for the folder
};

constexpr unsigned Filler_Rows = 60000;

const Far_Down_Case Far_Down_Cases[] = {
    {"Csv_Row_Naming_The_File_Again_Differently", {}, "STAMP --in-core=: rows name the same file with different values, neither is applied ({d}/core.csv, row 2: "
                                                      "{d}/latest.avi; {d}/core.csv, row 60003: {d}/reel1.avi)\n\nCorrect errors before trying again\n"},
    {"Xml_Element_That_Does_Not_Parse", {"--continue-errors"}, "STAMP --in-core=: not a valid file ({d}/core.xml)\n\n"},
};

class Far_Down : public ::testing::TestWithParam<Far_Down_Case> {};

TEST_P(Far_Down, Fault_In_A_Large_Core_File)
{
    const Far_Down_Case& c = GetParam();
    const bool is_csv = std::string(c.Name).rfind("Csv", 0) == 0;
    Temp_Dir dir;
    std::string why;
    if (Reel_And_Link(dir, why).empty()) GTEST_SKIP() << why;
    const std::string reel = dir.File("reel1.avi"), latest = dir.File("latest.avi");
    const std::string core = dir.File(is_csv ? "core.csv" : "core.xml");
    std::string text;
    if (is_csv) {
        // Rows that change nothing name no file to open; their names are long
        // enough that the file spans many blocks wherever the folder is.
        text = "FileName,INAM\r\n" + latest + ",New Title\r\n";
        const std::string tail(80, '_');
        for (unsigned i = 0; i < Filler_Rows; ++i)
            text += dir.File("none" + std::to_string(i) + tail + ".avi") + ",NOCHANGE\r\n";
        text += reel + ",Other Title\r\n";
    } else {
        const std::string element = " <File name=\"" + reel + "\"><Core><INAM>New Title</INAM></Core></File>\r\n";
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conformance_point_document>\r\n";
        for (unsigned i = 0; i < Filler_Rows; ++i) text += element;
        text += " <File name=\"" + reel + "\"><Core><INAM>Last</IARL></Core></File>\r\n</conformance_point_document>\r\n";
    }
    ASSERT_GT(text.size(), size_t(4) << 20);
    Write_All(core, text);
    const Bytes before = Read_All(reel);
    const std::string title = Probe_Tag(reel, "title");

    std::vector<std::string> arguments = c.Options;
    arguments.push_back("--in-core=" + core);
    if (!is_csv) arguments.push_back(reel);
    const Cli_Result result = Run_Front_End(arguments);
    EXPECT_EQ(result.Exit, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(Without_Stamps(result.Err), Replace_All(c.Err, "{d}", dir.Path));
    EXPECT_EQ(Read_All(reel), before);
    EXPECT_EQ(Probe_Tag(reel, "title"), title);
}

INSTANTIATE_TEST_SUITE_P(Cases, Far_Down, ::testing::ValuesIn(Far_Down_Cases),
                         [](const ::testing::TestParamInfo<Far_Down_Case>& info) { return std::string(info.param.Name); });

// tapes/good.avi, verified; tapes/locked/, which the user may not list,
// holding a file with a wrong digest that the scan would otherwise find.
// The folder is named on the command line, in a list of names, or in a
// core file (by a row, or by a File element, of two fields each).
struct Unlisted_Case {
    const char* Name;
    const char* Options; // "{d}" stands for the folder
    int Exit;
    const char* Err;
};

const char* const Unlisted_Error =
    "STAMP {d}/tapes/locked: folder can not be listed (no permission); the files in it are not done\n";

const Unlisted_Case Unlisted_Cases[] = {
    {"Verification_Goes_On_And_Fails", "--md5-verify {d}/tapes", 1,
     "{E}\nMD5 summary: 1 verified, 0 failed, 0 without a stored MD5\n"},
    {"Report_Stops", "--out-tech {d}/tapes", 1, "{E}\nCorrect errors before trying again\n"},
    {"Named_In_A_List", "--out-tech --files-from={d}/list.txt", 1, "{E}\nCorrect errors before trying again\n"},
    {"Named_In_A_Core_Row", "--in-core={d}/core.csv", 1, "{E}\nCorrect errors before trying again\n"},
    {"Named_In_A_Core_File_Element", "--in-core={d}/core.xml", 1, "{E}\nCorrect errors before trying again\n"},
    {"Core_Row_Goes_On_Past_Errors", "--continue-errors --in-core={d}/core.csv", 1, "{E}\n"},
};

class Unlisted_Folder : public ::testing::TestWithParam<Unlisted_Case> {};

TEST_P(Unlisted_Folder, Is_An_Error_With_Its_Reason)
{
    const Unlisted_Case& c = GetParam();
    Temp_Dir dir;
    if (const std::string why = Why_Not_As_Nobody(dir.Path); !why.empty()) GTEST_SKIP() << why;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    fs::create_directories(dir.File("tapes/locked"));
    fs::copy_file(source, dir.File("tapes/good.avi"));
    ASSERT_EQ(Run_Front_End({"--md5-embed", dir.File("tapes/good.avi")}).Exit, 0);
    fs::copy_file(dir.File("tapes/good.avi"), dir.File("tapes/locked/hidden.avi"));
    fs::permissions(dir.Path, fs::perms::all);
    fs::permissions(dir.File("tapes"), fs::perms::all);
    fs::permissions(dir.File("tapes/locked"), fs::perms::none);
    const std::string tapes = dir.File("tapes");
    Write_All(dir.File("list.txt"), tapes + "\n");
    Write_All(dir.File("core.csv"), "FileName,INAM,ICMT\n" + tapes + ",Title,Comment\n");
    Write_All(dir.File("core.xml"), "<?xml version=\"1.0\"?>\n<conformance_point_document><File name=\"" + tapes
                                        + "\"><Core><INAM>Title</INAM><ICMT>Comment</ICMT></Core></File>"
                                          "</conformance_point_document>\n");
    fs::permissions(dir.File("tapes/good.avi"), fs::perms::all);

    int status = -1;
    const std::string err = dir.File("err.txt");
    const std::string out = test::Run(As_Nobody + Shell_Quote(Korvel_Binary()) + " "
                                          + Replace_All(c.Options, "{d}", dir.Path) + " 2>" + Shell_Quote(err),
                                      &status);
    fs::permissions(dir.File("tapes/locked"), fs::perms::all);
    EXPECT_EQ(status, c.Exit);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Without_Stamps(Read_All(err)), Replace_All(Replace_All(c.Err, "{E}", Unlisted_Error), "{d}", dir.Path));
}

INSTANTIATE_TEST_SUITE_P(Cases, Unlisted_Folder, ::testing::ValuesIn(Unlisted_Cases),
                         [](const ::testing::TestParamInfo<Unlisted_Case>& info) { return std::string(info.param.Name); });

// Folders of 200-byte names, 25 deep: the full name of the file at the
// bottom is longer than the system takes in one call. The file is found,
// reported and edited under that name, with its audio and video untouched.
TEST(Deep_File, Is_Reported_And_Edited_Under_Its_Full_Name)
{
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string part(200, 'n');
    std::string file = dir.File("tapes");
    for (int depth = 0; depth < 25; ++depth) file += "/" + part;
    file += "/deep.avi";
    ASSERT_GT(file.size(), size_t(5000));
    // Made, and copied from, one step at a time from inside.
    const auto inside = [&](const std::function<void()>& act) {
        const fs::path saved = fs::current_path();
        fs::current_path(dir.Path);
        fs::create_directories("tapes");
        fs::current_path("tapes");
        for (int depth = 0; depth < 25; ++depth) {
            fs::create_directories(part);
            fs::current_path(part);
        }
        act();
        fs::current_path(saved);
    };
    inside([&] { fs::copy_file(source, "deep.avi"); });
    const Cli_Result read = Korvel_In(dir, {"--out-core", dir.File("tapes")});
    EXPECT_EQ(read.Exit, 0);
    EXPECT_EQ(read.Err, "\n");
    EXPECT_NE(read.Out.find("\n" + file + ","), std::string::npos) << read.Out.substr(0, 300);

    const Cli_Result edit = Korvel_In(dir, {"--INAM=Deep", dir.File("tapes")});
    EXPECT_EQ(edit.Exit, 0);
    EXPECT_EQ(edit.Out, "");
    EXPECT_EQ(edit.Err, "\n");
    inside([&] { fs::copy_file("deep.avi", dir.File("out.avi")); });
    EXPECT_EQ(Probe_Tag(dir.File("out.avi"), "title"), "Deep");
    EXPECT_EQ(Streamhash(dir.File("out.avi")), Streamhash(source));
}

// 20 folders, each with two links to the next and a copy of one file: the
// scan takes each folder once and says how many it met again.
TEST(Folder_Links, Each_Folder_Is_Searched_Once)
{
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    constexpr int Folders = 20;
    for (int i = 0; i < Folders; ++i) {
        const std::string folder = dir.File("f" + std::to_string(i));
        fs::create_directories(folder);
        fs::copy_file(source, folder + "/a.avi");
        if (i + 1 == Folders) continue;
        fs::create_directory_symlink("../f" + std::to_string(i + 1), folder + "/l1");
        fs::create_directory_symlink("../f" + std::to_string(i + 1), folder + "/l2");
    }
    const Cli_Result result = Run_Front_End({"--verbose", "--md5-verify", dir.File("f0")});
    EXPECT_EQ(result.Exit, 1); // no file holds a digest
    EXPECT_EQ(Count(result.Out, ": Is open\n"), size_t(Folders));
    EXPECT_EQ(Count(result.Out, dir.File("f0") + ": 19 folders reached again through links left out (each folder is "
                                                 "searched once)\n"),
              1u)
        << result.Out;
    EXPECT_EQ(result.Err, "MD5 summary: 0 verified, 0 failed, 20 without a stored MD5\n");
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// A user allowed one process (ulimit -u 1, the run itself): no thread can
// start. The run does the work alone and says what one job says; a scan of
// a folder large enough for several jobs to share the looking as well.
struct Few_Threads_Case {
    const char* Name;
    const char* Options;
    bool Folder;
};

const Few_Threads_Case Few_Threads_Cases[] = {
    {"Files_Read_Ahead", "--out-tech", false},
    {"Folder_Scan_And_Read_Ahead", "--out-core", true},
};

class Few_Threads : public ::testing::TestWithParam<Few_Threads_Case> {};

TEST_P(Few_Threads, The_Run_Works_Alone_And_Says_What_One_Job_Says)
{
    const Few_Threads_Case& c = GetParam();
    Temp_Dir dir;
    if (const std::string why = Why_Not_As_Nobody(dir.Path); !why.empty()) GTEST_SKIP() << why;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    fs::permissions(dir.Path, fs::perms::all);
    std::vector<std::string> names;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        fs::copy_file(source, dir.File(name));
        names.push_back(dir.File(name));
    }
    if (c.Folder) {
        for (int i = 0; i < 300; ++i) Write_All(dir.File("note" + std::to_string(i) + ".txt"), "not a video");
        names = {dir.Path};
    }
    std::vector<std::string> arguments = {"--jobs=1", c.Options};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const Cli_Result alone = Run_Front_End(arguments);
    ASSERT_EQ(alone.Exit, 0) << alone.Err;

    std::string quoted;
    for (const std::string& name : names) quoted += " " + Shell_Quote(name);
    const std::string err = dir.File("err.txt");
    int status = -1;
    const std::string out = test::Run(As_Nobody + "bash -c " + Shell_Quote("ulimit -u 1; exec env ASAN_OPTIONS=detect_leaks=0 " + Shell_Quote(Korvel_Binary()) + " --jobs=4 " + c.Options + quoted) + " 2>" + Shell_Quote(err), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, alone.Out);
    EXPECT_EQ(Read_All(err), alone.Err);
}

INSTANTIATE_TEST_SUITE_P(Cases, Few_Threads, ::testing::ValuesIn(Few_Threads_Cases),
                         [](const ::testing::TestParamInfo<Few_Threads_Case>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
