// SPDX-License-Identifier: Apache-2.0
// Attributes, delete, rename, permissions, full paths, folder listing and the
// "*"/"?" matching behind it.

#include "util/File.h"

#include "support/Riff_Builder.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::Read_All;
using test::Temp_Dir;
using test::Write_All;

// Tests the functions that work on paths rather than on an open file: queries, rename, delete,
// path resolution, pattern matching and folder listing. Each test that needs files builds them in
// its own temporary folder, and the larger ones compare results with tables of expected values. In
// this first test the order counts: the queries need "a" and the link to it, the rename then uses
// up "a", and the deletes use up "b".
TEST(File_System, Attributes_Delete_And_Rename)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "aaa");
    Write_All(dir.File("b"), "bbb");
#ifndef _WIN32 // symbolic links: mingw's std::filesystem cannot make them
    fs::create_symlink(dir.File("a"), dir.File("link"));
#endif

    EXPECT_TRUE(Exists(dir.File("a")));
    EXPECT_TRUE(Is_Non_Folder(dir.File("a")));
    EXPECT_FALSE(Is_Folder(dir.File("a")));
    EXPECT_TRUE(Exists(dir.Path));
    EXPECT_TRUE(Is_Folder(dir.Path));
    EXPECT_FALSE(Is_Non_Folder(dir.Path));
#ifndef _WIN32                                    // symbolic links: mingw's std::filesystem cannot make them
    EXPECT_TRUE(Is_Non_Folder(dir.File("link"))); // links are followed
#endif
    EXPECT_FALSE(Exists(""));

    // Rename replaces an existing target.
    EXPECT_TRUE(Rename_File(dir.File("a"), dir.File("b")));
    EXPECT_FALSE(Exists(dir.File("a")));
    EXPECT_EQ(Read_All(dir.File("b")), "aaa");
    // The source went with the first rename, so this must fail instead of reporting success for
    // nothing.
    EXPECT_FALSE(Rename_File(dir.File("a"), dir.File("c")));
    EXPECT_TRUE(Sync_Folder(dir.Path));

    EXPECT_TRUE(Delete_File(dir.File("b")));
    EXPECT_FALSE(Exists(dir.File("b")));
    // A second delete finds nothing and reports failure, so true means that a file was removed.
    EXPECT_FALSE(Delete_File(dir.File("b")));
    EXPECT_FALSE(Delete_File(dir.Path)); // folders are not files
}

#ifndef _WIN32
// "/" paths; the Windows forms are in tests/win32.
TEST(File_System, Full_Path)
{
    // Asked for at run time, because the expected paths depend on where the tests are started.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(Full_Path("/abs/x.avi"), "/abs/x.avi");
    EXPECT_EQ(Full_Path("x.avi"), cwd + "/x.avi");
    // No normalisation: what the user typed is kept behind the folder.
    EXPECT_EQ(Full_Path("./sub/../x*.avi"), cwd + "/./sub/../x*.avi");
}
#endif

// Names of one file give one identity, names of two files two; a name not
// yet there is known by where it would be created.
#ifndef _WIN32 // symbolic links and "/" paths; the Windows forms are in tests/win32
TEST(File_System, Identity_Key)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "a");
    // The same contents as "a" on purpose: the key has to tell files apart, not their bytes.
    Write_All(dir.File("b"), "a");
    fs::create_directory(dir.File("sub"));
    fs::create_symlink(dir.File("a"), dir.File("link"));
    fs::create_hard_link(dir.File("a"), dir.File("hard"));
    fs::create_directory_symlink(dir.File("sub"), dir.File("sub_link"));
    fs::create_symlink(dir.File("sub/new"), dir.File("dangling"));
    // A link to itself, which can never be resolved. It must still give a key that is not empty
    // and differs from the others.
    fs::create_symlink("loop", dir.File("loop"));

    // Each inner list holds names of one file, and no two lists share a file. "sub/new" and
    // "missing/new" do not exist; the first can be reached through a linked folder and a dangling
    // link as well.
    const std::vector<std::vector<std::string>> groups = {
        {dir.File("a"), dir.File("link"), dir.File("hard"), dir.File("sub/../a"), dir.Path + "//a"},
        {dir.File("b")},
        {dir.File("sub/new"), dir.File("sub_link/new"), dir.File("dangling"), dir.File("sub_link/../sub/new")},
        {dir.File("missing/new")},
        {dir.File("loop")},
    };
    std::set<std::string> seen;
    for (const auto& group : groups) {
        const std::string identity = Identity_Key(group.front());
        EXPECT_FALSE(identity.empty());
        for (const std::string& name : group) EXPECT_EQ(Identity_Key(name), identity) << name;
        // The insert fails when an earlier group gave the same key, which catches different files
        // that share one.
        EXPECT_TRUE(seen.insert(identity).second) << group.front();
    }

    // The temporary folder may itself be reached through a link, so the expected paths start from
    // its resolved form.
    const std::string real_folder = fs::canonical(dir.Path).string();
    EXPECT_EQ(Resolved_Path(dir.File("link")), real_folder + "/a");
    EXPECT_EQ(Resolved_Path(dir.File("dangling")), real_folder + "/sub/new");
    EXPECT_EQ(Resolved_Path(dir.File("sub_link/new")), real_folder + "/sub/new");
}
#endif

TEST(File_System, Wildcard_Match)
{
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Match;
    };
    // A pattern must cover the whole name: "*" takes any run, even an empty one, and "?" exactly
    // one byte. With "a*b" on "abab" the first "b" leaves "ab" over, so the matcher has to go back
    // and let the star take "ba". The last case has many ways to split the run of "a" among its
    // stars and no match, which is costly for a matcher that tries them all.
    const Case cases[] = {
        {"*", "", true},
        {"*", "a.avi", true},
        {"", "", true},
        {"", "a", false},
        {"*.avi", "a.avi", true},
        {"*.avi", ".avi", true},
        {"*.avi", "a.AVI", false}, // byte-wise, case-sensitive
        {"*.avi", "a.avi.tmp", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", "", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*b", "abab", true},
        {"**a", "a", true},
        {"*?", "", false},
        {"*?", "x", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wildcard_Match(c.Pattern, c.Name), c.Match) << c.Pattern << " / " << c.Name;
}

TEST(File_System, List_Folder)
{
    Temp_Dir dir;
    Write_All(dir.File("one.avi"), "");
    Write_All(dir.File("two.avi"), "");
    Write_All(dir.File(".hidden.avi"), "");
    Write_All(dir.File("notes.txt"), "");
    // A folder whose name fits "*.avi", to show that the pattern filters by name and not by kind.
    fs::create_directory(dir.File("sub.avi"));
#ifndef _WIN32 // symbolic links: mingw's std::filesystem cannot make them
    fs::create_directory_symlink(dir.File("sub.avi"), dir.File("linked"));
#endif

    // Marks folders with a trailing "/" so that one string checks both name and kind, and sorts
    // the result so that the checks do not depend on the order of the listing.
    auto names = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const Folder_Entry& e : List_Folder(dir.Path, pattern))
            out.push_back(e.Name + (e.Is_Folder ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    };
    using List = std::vector<std::string>;
#ifdef _WIN32
    EXPECT_EQ(names("*"), (List{".hidden.avi", "notes.txt", "one.avi", "sub.avi/", "two.avi"}));
#else
    // The link to a folder is listed as a folder. The entries "." and ".." must not appear, while
    // other names with a leading dot do.
    EXPECT_EQ(names("*"), (List{".hidden.avi", "linked/", "notes.txt", "one.avi", "sub.avi/", "two.avi"}));
#endif
    EXPECT_EQ(names("*.avi"), (List{".hidden.avi", "one.avi", "sub.avi/", "two.avi"}));
    EXPECT_EQ(names("t?o.avi"), (List{"two.avi"}));
    EXPECT_EQ(names("none*"), List{});
    // A missing folder and a path that is a file both give an empty list, the same answer as a
    // pattern without matches.
    EXPECT_TRUE(List_Folder(dir.File("missing"), "*").empty());
    EXPECT_TRUE(List_Folder(dir.File("one.avi"), "*").empty());
}

} // namespace
} // namespace korvel
