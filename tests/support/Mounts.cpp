// SPDX-License-Identifier: Apache-2.0
#include "support/Mounts.h"

#include <cstdlib>
#include <filesystem>

#include "support/Real_Files.h"
#include "util/File.h"

namespace korvel::test {

namespace {

// Finds a folder on a wanted file system and gives a test a place of its own there. Mount_Folder
// picks a candidate path from the environment or a default and accepts it only when stat reports
// the wanted type. Mount_Dir makes a numbered subfolder in it and removes that again.
// File_System_Of and Used_Bytes ask the shell tools through Run, with each folder passed through
// Shell_Quote.
struct Mount_Entry {
    Mount_Kind Kind;
    const char* Name;
    const char* Variable; // set by .ci/mounts; none for ext4
};

const Mount_Entry Mounts[] = {
    {Mount_Kind::Xfs, "xfs", "KORVEL_TEST_XFS"},
    {Mount_Kind::Btrfs, "btrfs", "KORVEL_TEST_BTRFS"},
    {Mount_Kind::Tmpfs, "tmpfs", "KORVEL_TEST_TMPFS"},
    {Mount_Kind::Ext4, "ext4", "KORVEL_TEST_EXT4"},
};

const Mount_Entry& Entry_Of(Mount_Kind kind)
{
    for (const Mount_Entry& entry : Mounts)
        if (entry.Kind == kind) return entry;
    return Mounts[0];
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

const char* Mount_Name(Mount_Kind kind) { return Entry_Of(kind).Name; }

std::string File_System_Of(const std::string& folder)
{
    int status = -1;
    const std::string type = Trimmed(Run("stat -f -c %T " + Shell_Quote(folder) + " 2>/dev/null", &status));
    if (status != 0) return "";
    // stat names ext4 by its older family.
    return type == "ext2/ext3" ? "ext4" : type;
}

std::string Mount_Folder(Mount_Kind kind, std::string* why)
{
    const Mount_Entry& entry = Entry_Of(kind);
    std::string folder;
    if (const char* given = std::getenv(entry.Variable); given && *given) {
        folder = given;
    } else if (kind == Mount_Kind::Ext4) {
        folder = std::filesystem::current_path().string();
    } else {
        const char* base = std::getenv("KORVEL_MOUNTS");
        folder = std::string(base && *base ? base : "/var/tmp/korvel-mounts") + "/" + entry.Name;
    }
    // A folder named by a variable is checked as well: with nothing mounted on it, it belongs to
    // the file system underneath.
    if (File_System_Of(folder) != entry.Name) {
        if (why) {
            *why = kind == Mount_Kind::Ext4 ? std::string("the build folder is not on ext4 (set KORVEL_TEST_EXT4)")
                                            : std::string("no ") + entry.Name + " mount: run .ci/mounts as root";
        }
        return "";
    }
    return folder;
}

Mount_Dir::Mount_Dir(Mount_Kind kind, std::string* why)
{
    const std::string folder = Mount_Folder(kind, why);
    if (folder.empty()) return;
    // The process number keeps parallel test programs apart, the counter several folders within
    // one program.
    static int made = 0;
    const std::string path = folder + "/korvel_test." + std::to_string(Process_Number()) + "." + std::to_string(++made);
    std::error_code error;
    // An earlier process with the same number may have left its folder behind, and
    // create_directory returns false for one that exists.
    std::filesystem::remove_all(path, error);
    if (!std::filesystem::create_directory(path, error)) {
        if (why) *why = "cannot make a folder in " + folder;
        return;
    }
    // Set only once the folder is made, so the destructor never removes one this object did not
    // create.
    Path = path;
}

Mount_Dir::~Mount_Dir()
{
    std::error_code error;
    if (!Path.empty()) std::filesystem::remove_all(Path, error);
}

uint64_t Used_Bytes(const std::string& folder)
{
    int status = -1;
    Run("sync -f " + Shell_Quote(folder), &status);
    // tail drops the heading that df prints above the number.
    const std::string used = Trimmed(Run("df -B1 --output=used " + Shell_Quote(folder) + " | tail -1", &status));
    if (status != 0 || used.empty()) return ~uint64_t(0);
    return std::strtoull(used.c_str(), nullptr, 10);
}

} // namespace korvel::test
