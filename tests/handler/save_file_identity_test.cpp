// SPDX-License-Identifier: Apache-2.0
// A save keeps the file the user has: a file the user may not write is not
// written in any mode; a symbolic link stays a link and its target is saved;
// a rewritten file keeps owner, group, permission bits and extended
// attributes (access control lists among them); a file with several names
// is never parted from them. Run on a real file through the korvel
// executable, as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "handler/save_support.h"
#include "hardening/save_races_support.h"
#include "util/Test_Pause.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

struct Save_Edit {
    const char* Name;
    std::string Option; // korvel option
    const char* Tag;    // ffprobe's name of the field
    std::string Value;
};

// One edit that fits the filler, one that makes the save rewrite the file
// (the fixture forbids inserted blocks, which would make room in place).
const std::vector<Save_Edit>& Edits()
{
    static const std::vector<Save_Edit> edits = {
        {"in place", "--INAM=Kept", "title", "Kept"},
        {"full rewrite", "--ICMT=" + std::string(70000, 'c'), "comment", std::string(70000, 'c')},
    };
    return edits;
}

class Save_File_Identity : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        real = Real_File(Real::Mjpeg_Pcm, &why);
        if (real.empty()) GTEST_SKIP() << why;
        streams = Streamhash(real);
    }
    // The file was saved with the edit: the new value, the same data.
    void Expect_Saved(const std::string& path, const Save_Edit& edit)
    {
        EXPECT_EQ(Probe_Tag(path, edit.Tag), edit.Value);
        EXPECT_EQ(Streamhash(path), streams);
    }
    std::string real;
    std::vector<std::string> streams;
    const Scoped_Save_Setting no_insert{"no-insert"};
    Temp_Dir dir;
};

// A file the user may not write is refused in every mode (a rewrite could
// create its temporary file in the writable folder and rename it over the
// file). A user may write a file of another owner but not give a new file
// away: the rewrite would leave the file owned by the user, and is refused;
// in place it is saved.
struct Nobody_Case {
    const char* Name;
    const char* Owner;
    fs::perms Mode;
    const char* Refusals[2]; // by edit; nullptr: saved
};

TEST_F(Save_File_Identity, Save_As_Another_User_Keeps_Protection_And_Owner)
{
    fs::permissions(dir.Path, fs::perms::all);
    if (const std::string why = Why_Not_As_Nobody(dir.Path); !why.empty()) GTEST_SKIP() << why;
    const char* not_writable = "Can not open input file in read/write mode, no permission to write the file";
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms read_write = read_only | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const Nobody_Case cases[] = {
        {"read_only_file_of_the_user", "nobody", read_only, {not_writable, not_writable}},
        {"writable_file_of_another_owner", "root", read_write, {nullptr, "Can not write temporary file, owner or permissions of the file can not be kept"}},
    };
    const std::string path = dir.File("protected.avi");
    for (const Nobody_Case& c : cases) {
        for (size_t e = 0; e < Edits().size(); ++e) {
            const Save_Edit& edit = Edits()[e];
            SCOPED_TRACE(std::string(c.Name) + ", " + edit.Name);
            fs::copy_file(real, path, fs::copy_options::overwrite_existing);
            test::Run(std::string("chown ") + c.Owner + " " + Shell_Quote(path));
            fs::permissions(path, c.Mode);
            const std::string before = Md5sum(path);
            const std::string said = test::Run(As_Nobody + Korvel_Reporting_Exit(edit.Option + " " + Shell_Quote(path)));
            if (c.Refusals[e]) {
                EXPECT_NE(said.find(path + ": " + c.Refusals[e] + "\n"), std::string::npos) << said;
                EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
                EXPECT_EQ(Md5sum(path), before);
            } else {
                EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
                Expect_Saved(path, edit);
            }
            EXPECT_EQ(test::Run("stat -c %U " + Shell_Quote(path)), std::string(c.Owner) + "\n");
            EXPECT_FALSE(Has_Temporary(path));
        }
    }
}

// The link stays a link to the same file; the file it leads to is saved,
// its temporary file made next to it (the rename cannot cross folders).
TEST_F(Save_File_Identity, Symbolic_Link_Is_Followed)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    fs::create_directories(dir.File("files"));
    fs::create_directories(dir.File("links"));
    const std::string target = dir.File("files/target.avi"), link = dir.File("links/link.avi");
    fs::create_symlink("../files/target.avi", link);
    for (const Save_Edit& edit : Edits()) {
        SCOPED_TRACE(edit.Name);
        fs::copy_file(real, target, fs::copy_options::overwrite_existing);
        std::string said;
        const Run_Result r = Run_Paused(Pause_Before_Rename, edit.Option + " " + Shell_Quote(link),
                                        "ls " + Shell_Quote(dir.File("files")) + " " + Shell_Quote(dir.File("links")),
                                        dir.Path, &said);
        EXPECT_EQ(r.Exit, 0) << r.Err;
        if (r.Paused) { // only a rewrite passes there
            EXPECT_NE(said.find("target.avi."), std::string::npos) << said;
            EXPECT_EQ(said.find("link.avi."), std::string::npos) << said;
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../files/target.avi");
        Expect_Saved(target, edit);
        EXPECT_FALSE(Has_Temporary(target));
        EXPECT_FALSE(Has_Temporary(link));
    }
}

// Owner, group, the set-group-id bit, an extended attribute and an access
// control list are the rewritten file's as they were the original's; an
// access control list the folder gives to new files is not added.
TEST_F(Save_File_Identity, Rewrite_Keeps_Owner_Mode_And_Extended_Attributes)
{
    const std::string path = dir.File("kept.avi");
    const std::string q = Shell_Quote(path);
    const Save_Edit& rewrite = Edits()[1];
    struct Setting {
        const char* Name;
        std::string Command; // run as root before the save
    };
    const Setting settings[] = {
        {"owner_group_and_mode", "chown 4321:8765 " + q + " && chmod 2640 " + q},
        {"extended_attribute", "setfattr -n user.archive.box -v 'shelf 7' " + q},
        {"access_control_list", "setfacl -m u:nobody:rw,g:nogroup:r " + q},
        {"no_list_of_the_folder", "setfacl -d -m u:nobody:rwx " + Shell_Quote(dir.Path)},
    };
    const std::string describe = "stat -c '%u:%g:%a' " + q + "; getfattr --absolute-names -d -m - " + q
                                 + " 2>/dev/null; getfacl --absolute-names -p " + q + " 2>/dev/null";
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.Name);
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        int status = -1;
        test::Run(setting.Command + " 2>&1", &status);
        if (status != 0) {
            std::cout << "[ SKIPPED  ] " << setting.Name << ": the tools or the file system do not allow it\n";
            continue;
        }
        const std::string before = test::Run(describe);
        const Save_Mode_Probe probe(path);
        const std::string said = test::Run(Korvel_Reporting_Exit(rewrite.Option + " " + q));
        EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
        EXPECT_FALSE(probe.Was_In_Place(path)) << "not rewritten";
        EXPECT_EQ(test::Run(describe), before);
        Expect_Saved(path, rewrite);
        test::Run("setfacl -b -k " + Shell_Quote(dir.Path) + " 2>/dev/null");
    }
}

// A rewrite would leave the file's other names with the old content: it is
// refused, and the file is unchanged under both names. In place, both names
// see the new content.
TEST_F(Save_File_Identity, File_With_Several_Names_Is_Never_Parted)
{
    const std::string path = dir.File("named.avi"), other = dir.File("other-name.avi");
    for (const Save_Edit& edit : Edits()) {
        SCOPED_TRACE(edit.Name);
        fs::remove(other);
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        fs::create_hard_link(path, other);
        const std::string before = Md5sum(path);
        const std::string said = test::Run(Korvel_Reporting_Exit(edit.Option + " " + Shell_Quote(path)));
        if (edit.Value.size() > 100) {
            EXPECT_NE(said.find(path + ": Can not create temporary file, file has more than one hard link\n"),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
            EXPECT_EQ(Md5sum(path), before);
        } else {
            EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
            Expect_Saved(path, edit);
        }
        EXPECT_EQ(Md5sum(other), Md5sum(path));
        EXPECT_EQ(fs::hard_link_count(path), 2u);
        EXPECT_FALSE(Has_Temporary(path));
    }
}

} // namespace
} // namespace korvel::test
