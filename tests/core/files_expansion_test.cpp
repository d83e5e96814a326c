// SPDX-License-Identifier: Apache-2.0
// Turning file, folder and pattern arguments into the ordered file list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// A folder scan takes only files that begin like an AVI file.
const std::string Avi_Start("RIFF\x04\0\0\0AVI ", 12);

std::vector<std::string> Names(const Core& core)
{
    std::vector<std::string> names;
    for (const auto& entry : core.Files) names.push_back(entry.first);
    return names;
}

// Changes the working folder for one test and restores it.
struct Working_Folder {
    explicit Working_Folder(const std::string& path) : Saved(fs::current_path()) { fs::current_path(path); }
    ~Working_Folder() { fs::current_path(Saved); }
    fs::path Saved;
};

// T/a.avi  T/.hidden.avi  T/sub/b.avi  T/sub/deep/c.avi  T/.dotdir/d.avi
// T/x.avi/y.txt (a folder whose name matches "*.avi")  T/empty/
struct Tree : ::testing::Test {
    void SetUp() override
    {
        for (const char* folder : {"sub", "sub/deep", ".dotdir", "x.avi", "empty"})
            fs::create_directory(dir.File(folder));
        for (const char* file : {"a.avi", ".hidden.avi", "sub/b.avi", "sub/deep/c.avi", ".dotdir/d.avi", "x.avi/y.txt"})
            Write_All(dir.File(file), Avi_Start);
    }
    Temp_Dir dir;
    Core core;
};

TEST_F(Tree, Folder_Adds_Every_File_Below_It_But_Dot_Files)
{
    EXPECT_EQ(core.Files_Add(dir.Path), 5u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File(".dotdir/d.avi"), dir.File("a.avi"),
                                                     dir.File("sub/b.avi"), dir.File("sub/deep/c.avi"),
                                                     dir.File("x.avi/y.txt")}));
}

TEST_F(Tree, Links_Back_To_A_Searched_Folder_Are_Not_Followed_But_Other_Links_Are)
{
    // sub/deep/up leads back to sub: followed, it would list b.avi and c.avi
    // again under ever longer names until the path gets too long to open.
    fs::create_directory_symlink("..", dir.File("sub/deep/up"));
    fs::create_directory_symlink(dir.File(".dotdir"), dir.File("sub/link"));
    EXPECT_EQ(core.Files_Add(dir.File("sub")), 3u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("sub/b.avi"), dir.File("sub/deep/c.avi"),
                                                     dir.File("sub/link/d.avi")}));
}

TEST_F(Tree, Empty_Folder_Gives_Its_Own_Name)
{
    EXPECT_EQ(core.Files_Add(dir.File("empty")), 1u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("empty")}));
}

TEST_F(Tree, Pattern_With_Folder_Part)
{
    // The matching folder "x.avi" is searched in full; ".hidden.avi" is left out.
    core.Files_Add(dir.File("*.avi"));
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("a.avi"), dir.File("x.avi/y.txt")}));

    Core single;
    single.Files_Add(dir.File("sub/?.avi"));
    EXPECT_EQ(Names(single), (std::vector<std::string>{dir.File("sub/b.avi")}));
}

TEST_F(Tree, Pattern_Without_Folder_Part_Gives_Absolute_Names)
{
    const Working_Folder here(dir.Path);
    const std::string folder = fs::current_path().string();
    core.Files_Add("?.avi");
    EXPECT_EQ(Names(core), (std::vector<std::string>{folder + "/a.avi", folder + "/x.avi/y.txt"}));
}

TEST_F(Tree, Plain_Names_Are_Kept_As_Typed)
{
    const Working_Folder here(dir.Path);
    EXPECT_EQ(core.Files_Add("a.avi"), 1u);
    EXPECT_EQ(core.Files_Add("sub/../a.avi"), 1u);
    // A dot file named directly is taken.
    EXPECT_EQ(core.Files_Add(".hidden.avi"), 1u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{".hidden.avi", "a.avi", "sub/../a.avi"}));
}

TEST_F(Tree, Names_That_Match_Nothing_Are_Kept)
{
    core.Files_Add(dir.File("missing.avi"));
    core.Files_Add(dir.File("*.mov"));
    core.Files_Add(dir.File("nofolder/*.avi"));
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("*.mov"), dir.File("missing.avi"),
                                                     dir.File("nofolder/*.avi")}));
    const Working_Folder here(dir.Path);
    Core bare;
    bare.Files_Add("missing.avi");
    bare.Files_Add("*.mov");
    EXPECT_EQ(Names(bare), (std::vector<std::string>{"*.mov", "missing.avi"}));
}

TEST_F(Tree, Same_File_Twice_Is_One_Entry_That_Keeps_Its_Values)
{
    core.Files_Add(dir.File("a.avi"));
    core.Files[dir.File("a.avi")].Field_Values.Set("iarl", "kept");
    EXPECT_EQ(core.Files_Add(dir.File("a.avi")), 1u);
    core.Files_Add(dir.Path);
    EXPECT_EQ(core.Files.size(), 5u);
    EXPECT_EQ(core.Files.at(dir.File("a.avi")).Field_Values.Get("iarl"), "kept");
}

TEST(Files_Order, Byte_Wise_Order_Of_Names)
{
    Temp_Dir dir;
    for (const char* name : {"bb.avi", "ab.avi", "Ab.avi", "\xC3\xA9.avi", "z.avi"}) Write_All(dir.File(name), Avi_Start);
    Core core;
    core.Files_Add(dir.Path);
    // Capital letters first, bytes above 0x7F last.
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("Ab.avi"), dir.File("ab.avi"), dir.File("bb.avi"),
                                                     dir.File("z.avi"), dir.File("\xC3\xA9.avi")}));
}

// Next to AVI files: what korvel writes there (reports, documents, the
// temporary file of an interrupted save, which begins like an AVI file, and
// its journal) and what other tools put there.
struct Skip_Case {
    const char* Name;
    std::string Content;
    bool Side_File;
};
const Skip_Case Skip_Cases[] = {
    {"a.avi.Core.xml", "<?xml version=\"1.0\"?>", true},
    {"a.avi.XMP.xml", "<x:xmpmeta/>", true},
    {"a.avi.aXML.xml", "<ebuCoreMain/>", true},
    {"a.avi.iXML.xml", "<BWFXML/>", true},
    {"a.avi.tmp", Avi_Start, true},
    {"a.avi.korvel-journal", "KORVJRNL", true},
    {"a.avi.md5", "d41d8cd98f00b204e9800998ecf8427e  a.avi\n", false},
    {"notes.txt", "not a video", false},
    {"wave.avi", std::string("RIFF\x04\0\0\0WAVE", 12), false},
    {"short.avi", "RIFF", false},
    {"empty.avi", "", false},
};

TEST(Folder_Scan, Leaves_Out_Side_Files_And_Files_That_Are_No_Avi_Files_And_Says_So)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Avi_Start);
    size_t side_files = 0, not_avi = 0;
    for (const Skip_Case& c : Skip_Cases) {
        Write_All(dir.File(c.Name), c.Content);
        ++(c.Side_File ? side_files : not_avi);
    }
    Core core;
    EXPECT_EQ(core.Files_Add(dir.Path), 1u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("a.avi")}));
    EXPECT_EQ(core.Text_Errors, "");
    const std::string line = dir.Path + ": " + std::to_string(side_files + not_avi) + " files skipped ("
                             + std::to_string(not_avi) + " not beginning as RIFF AVI files, "
                             + std::to_string(side_files) + " written by korvel next to AVI files)\n";
    ASSERT_GE(core.Text_Information.size(), line.size());
    EXPECT_EQ(core.Text_Information.substr(core.Text_Information.size() - line.size()), line)
        << core.Text_Information;
    // One line: the skipped files are not named one by one.
    EXPECT_EQ(core.Text_Information.find('\n'), core.Text_Information.size() - 1);
}

// Enough files that several jobs share the looking: the same list, in the
// same order, and the same counts as one job finds.
TEST(Folder_Scan, Several_Jobs_Find_What_One_Job_Finds)
{
    Temp_Dir dir;
    std::vector<std::string> expected;
    size_t not_avi = 0;
    for (int i = 0; i < 700; ++i) {
        const std::string name = dir.File("f" + std::to_string(1000 + i) + ".avi");
        const bool avi = i % 7 != 3 && i % 64 != 0;
        Write_All(name, avi ? Avi_Start : std::string("RIFF\x04\0\0\0WAVE", 12));
        if (avi)
            expected.push_back(name);
        else
            ++not_avi;
    }
    for (const unsigned jobs : {1u, 8u, 0u}) {
        SCOPED_TRACE(jobs);
        Core core;
        core.Setup().Jobs = jobs;
        EXPECT_EQ(core.Files_Add(dir.Path), expected.size());
        EXPECT_EQ(Names(core), expected);
        EXPECT_NE(core.Text_Information.find(": " + std::to_string(not_avi) + " files skipped (" + std::to_string(not_avi)
                                             + " not beginning as RIFF AVI files, 0 written by korvel next to AVI files)"),
                  std::string::npos)
            << core.Text_Information;
    }
}

TEST(Folder_Scan, Names_Given_One_By_One_Are_Kept_Whatever_They_Hold)
{
    Temp_Dir dir;
    Core core;
    for (const Skip_Case& c : Skip_Cases) {
        Write_All(dir.File(c.Name), c.Content);
        EXPECT_EQ(core.Files_Add(dir.File(c.Name)), 1u) << c.Name;
    }
    EXPECT_EQ(core.Files.size(), std::size(Skip_Cases));
    EXPECT_EQ(core.Text_Information, "");
}

TEST(Folder_Scan, A_File_That_Cannot_Be_Read_Stays_So_That_Opening_It_Says_Why)
{
    Temp_Dir dir;
    Write_All(dir.File("locked.avi"), "x");
    fs::permissions(dir.File("locked.avi"), fs::perms::none);
    if (std::ifstream(dir.File("locked.avi")).good()) GTEST_SKIP() << "needs a user whom permissions stop (not root)";
    Core core;
    core.Files_Add(dir.Path);
    fs::permissions(dir.File("locked.avi"), fs::perms::owner_all);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("locked.avi")}));
}

// A pipe in a scanned folder, under its own name or through a link: an
// opening of it would wait for a writer, and the whole run with it.
TEST(Folder_Scan, Leaves_Out_Pipes_Without_Opening_Them)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Avi_Start);
    const std::string pipe = dir.File("pipe.avi");
    if (std::system(("mkfifo '" + pipe + "'").c_str()) != 0) GTEST_SKIP() << "needs mkfifo";
    fs::create_symlink(pipe, dir.File("link.avi"));

    // Opening the pipe for writing returns once a reader opens it; the
    // scan ends before anything else opens it, and the test's own reader
    // then lets the writer go.
    std::atomic<bool> scan_done{false};
    bool opened_by_scan = false;
    std::thread writer([&] {
        std::ofstream end(pipe);
        opened_by_scan = !scan_done;
    });
    Core core;
    const size_t found = core.Files_Add(dir.Path);
    scan_done = true;
    {
        std::ifstream reader(pipe);
    }
    writer.join();

    EXPECT_FALSE(opened_by_scan);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("a.avi")}));
    const std::string line = dir.Path + ": 2 files skipped (0 not beginning as RIFF AVI files, 0 written by korvel next to AVI files, 2 pipes, sockets or devices)\n";
    ASSERT_GE(core.Text_Information.size(), line.size());
    EXPECT_EQ(core.Text_Information.substr(core.Text_Information.size() - line.size()), line) << core.Text_Information;
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// Folder trees that the scan must take in full, once, and say what it left
// out: each case builds one below "scan" and gives the files found (names
// below "scan"), the folders left out as reached again, and the errors.
struct Scan_Case {
    const char* Name;
    void (*Build)(const Temp_Dir& dir);
    size_t Files;
    uint64_t Repeats;
};

// Folders f0 ... f15, each with two links to the next and one file: every
// path through the links is another name of the same folders, 2^16 of them.
void Links_Doubling(const Temp_Dir& dir)
{
    constexpr int Folders = 16;
    for (int i = 0; i < Folders; ++i) {
        const std::string folder = dir.File("scan/f" + std::to_string(i));
        fs::create_directories(folder);
        Write_All(folder + "/a.avi", Avi_Start);
        if (i + 1 == Folders) continue;
        fs::create_directory_symlink("../f" + std::to_string(i + 1), folder + "/l1");
        fs::create_directory_symlink("../f" + std::to_string(i + 1), folder + "/l2");
    }
}

// Folders of 200-byte names, 25 deep: the file's full name is longer than
// the system takes in one call. Made one step at a time from inside.
void Longer_Than_A_Path(const Temp_Dir& dir)
{
    fs::create_directories(dir.File("scan/f0"));
    const Working_Folder inside(dir.File("scan/f0"));
    const std::string name(200, 'n');
    for (int depth = 0; depth < 25; ++depth) {
        fs::create_directory(name);
        fs::current_path(name);
    }
    Write_All("deep.avi", Avi_Start);
}

// A folder that two links reach besides its own name, and a link to the
// folder searched.
void Folder_With_Three_Names(const Temp_Dir& dir)
{
    fs::create_directories(dir.File("scan/f0/real"));
    Write_All(dir.File("scan/f0/real/a.avi"), Avi_Start);
    fs::create_directory_symlink("real", dir.File("scan/f0/one"));
    fs::create_directory_symlink("real", dir.File("scan/f0/two"));
    fs::create_directory_symlink("..", dir.File("scan/f0/real/up"));
}

const Scan_Case Scan_Cases[] = {
    {"Links_Doubling_The_Paths", Links_Doubling, 16, 15},
    {"Path_Longer_Than_The_System_Takes", Longer_Than_A_Path, 1, 0},
    {"Folder_With_Three_Names", Folder_With_Three_Names, 1, 3},
};

class Scan : public ::testing::TestWithParam<Scan_Case> {};

TEST_P(Scan, Takes_Every_Folder_Once_And_Says_What_It_Left_Out)
{
    const Scan_Case& c = GetParam();
    Temp_Dir dir;
    c.Build(dir);
    Core core;
    EXPECT_EQ(core.Files_Add(dir.File("scan/f0")), c.Files);
    EXPECT_EQ(core.Files.size(), c.Files);
    // Found files, not the folder's own name kept because nothing was.
    EXPECT_EQ(core.Files.count(dir.File("scan/f0")), 0u);
    EXPECT_EQ(core.Text_Errors, "");
    const std::string line = dir.File("scan/f0") + ": " + std::to_string(c.Repeats)
                             + " folders reached again through links left out (each folder is searched once)\n";
    EXPECT_EQ(core.Text_Information.find(line) != std::string::npos, c.Repeats != 0) << core.Text_Information;
}

INSTANTIATE_TEST_SUITE_P(Cases, Scan, ::testing::ValuesIn(Scan_Cases),
                         [](const ::testing::TestParamInfo<Scan_Case>& info) { return std::string(info.param.Name); });

// The scan reads the folder it is given through its own name and every
// folder below it through the one it is in: a file deeper than the longest
// name the system takes is found, under its full name.
TEST(Folder_Scan, Finds_A_File_Deeper_Than_The_Longest_Name)
{
    Temp_Dir dir;
    Longer_Than_A_Path(dir);
    Core core;
    core.Files_Add(dir.File("scan/f0"));
    ASSERT_EQ(core.Files.size(), 1u);
    const std::string& name = core.Files.begin()->first;
    EXPECT_GT(name.size(), size_t(5000));
    EXPECT_EQ(name.substr(0, dir.File("scan/f0/").size()), dir.File("scan/f0/"));
    EXPECT_EQ(name.substr(name.size() - 9), "/deep.avi");
}

} // namespace
} // namespace korvel::test
