// Turning file, folder and pattern arguments into the ordered file list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Core.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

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
            Write_All(dir.File(file), "x");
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
    core.Files[dir.File("a.avi")].Field_Values["iarl"] = "kept";
    EXPECT_EQ(core.Files_Add(dir.File("a.avi")), 1u);
    core.Files_Add(dir.Path);
    EXPECT_EQ(core.Files.size(), 5u);
    EXPECT_EQ(core.Files.at(dir.File("a.avi")).Field_Values.at("iarl"), "kept");
}

TEST(Files_Order, Byte_Wise_Order_Of_Names)
{
    Temp_Dir dir;
    for (const char* name : {"bb.avi", "ab.avi", "Ab.avi", "\xC3\xA9.avi", "z.avi"}) Write_All(dir.File(name), "x");
    Core core;
    core.Files_Add(dir.Path);
    // Capital letters first, bytes above 0x7F last.
    EXPECT_EQ(Names(core), (std::vector<std::string>{dir.File("Ab.avi"), dir.File("ab.avi"), dir.File("bb.avi"),
                                                     dir.File("z.avi"), dir.File("\xC3\xA9.avi")}));
}

} // namespace
} // namespace korvel::test
