// SPDX-License-Identifier: Apache-2.0
// A full rewrite takes the movie data over from the file the cheapest way
// the file system offers: shared storage on XFS and btrfs, a copy inside the
// system on tmpfs and ext4, a copy through a buffer where neither works.
// Whichever way, the new file reads with the same streams and the new
// value, and where the layout is the usual one (every way but the clone) it
// is the same file byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "handler/save_support.h"
#include "support/Mounts.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// The buffered copy is the way every other one must match.
const char* const Buffered = "full-rewrite,no-clone,no-kernel-copy";

struct Way_Case {
    const char* Name;
    Mount_Kind Kind;
    const char* Setting; // KORVEL_TEST_SAVE
    bool Cloned;         // the bodies share storage with the input
    bool Kernel;         // some bytes are copied inside the system
};

const Way_Case Way_Cases[] = {
    {"ext4, kernel copy", Mount_Kind::Ext4, "full-rewrite", false, true},
    {"ext4, buffered", Mount_Kind::Ext4, "full-rewrite,no-kernel-copy", false, false},
    {"tmpfs, kernel copy", Mount_Kind::Tmpfs, "full-rewrite", false, true},
    {"tmpfs, buffered", Mount_Kind::Tmpfs, "full-rewrite,no-kernel-copy", false, false},
    {"btrfs, cloned", Mount_Kind::Btrfs, "full-rewrite", true, true},
    {"btrfs, kernel copy", Mount_Kind::Btrfs, "full-rewrite,no-clone", false, true},
    {"btrfs, buffered", Mount_Kind::Btrfs, Buffered, false, false},
    {"xfs, cloned", Mount_Kind::Xfs, "full-rewrite", true, true},
    {"xfs, kernel copy", Mount_Kind::Xfs, "full-rewrite,no-clone", false, true},
};

struct Traced {
    int Status = -1;
    bool Cloned = false, Kernel = false;
};

// One korvel run that sets INAM, its copies seen by strace when there is
// one: a clone and a kernel copy that did something.
Traced Save_Title(const std::string& path, const std::string& setting, const std::string& title)
{
    Traced traced;
    const std::string command = "KORVEL_TEST_SAVE=" + setting + " " + Shell_Quote(Korvel_Binary()) + " --INAM="
                                + Shell_Quote(title) + " " + Shell_Quote(path) + " >/dev/null 2>&1";
    int have_strace = -1;
    test::Run("command -v strace >/dev/null 2>&1", &have_strace);
    if (have_strace != 0) {
        test::Run(command, &traced.Status);
        return traced;
    }
    const std::string log = path + ".strace";
    // The leak checker of a sanitizer build cannot run under a tracer.
    test::Run("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -e trace=copy_file_range,ioctl -o "
                  + Shell_Quote(log) + " sh -c " + Shell_Quote(command),
              &traced.Status);
    const Bytes calls = Read_All(log);
    fs::remove(log);
    traced.Cloned = std::regex_search(calls, std::regex(R"(FICLONERANGE[^\n]*\) = 0)"));
    traced.Kernel = std::regex_search(calls, std::regex(R"(copy_file_range\([^\n]*\) = [1-9])"));
    return traced;
}

std::string Copy_Into(const std::string& source, const Mount_Dir& dir, const std::string& name)
{
    const std::string path = dir.File(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

TEST(Save_Copy_Paths, Every_Way_Writes_The_File_The_Buffered_Copy_Writes)
{
    std::string why;
    const std::string source = Real_File(Real::Bgr24, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> hashes = Streamhash(source);
    Temp_Dir reference_dir;
    const std::string reference = reference_dir.File("reference.avi");
    fs::copy_file(source, reference);
    ASSERT_EQ(Save_Title(reference, Buffered, "Copied").Status, 0);
    const Bytes expected = Read_All(reference);
    int ran = 0;
    for (const Way_Case& c : Way_Cases) {
        SCOPED_TRACE(c.Name);
        Mount_Dir dir(c.Kind, &why);
        if (dir.Path.empty()) {
            std::cout << c.Name << ": skipped, " << why << "\n";
            continue;
        }
        ++ran;
        const std::string path = Copy_Into(source, dir, "way.avi");
        const Traced traced = Save_Title(path, c.Setting, "Copied");
        ASSERT_EQ(traced.Status, 0);
        EXPECT_EQ(Streamhash(path), hashes);
        EXPECT_EQ(Probe_Tag(path, "title"), "Copied");
        EXPECT_TRUE(Probe_Clean(path));
        if (!c.Cloned) {
            EXPECT_TRUE(Read_All(path) == expected) << "not the file of the buffered copy";
        }
        if (traced.Status == 0 && (traced.Cloned || traced.Kernel || !c.Kernel)) {
            EXPECT_EQ(traced.Cloned, c.Cloned);
            EXPECT_EQ(traced.Kernel, c.Kernel);
        }
        EXPECT_FALSE(Has_Temporary(path));
    }
    if (ran == 0) GTEST_SKIP() << why;
}

// The large OpenDML file, its data in two RIFF lists: both stretches are
// shared, so the file system hardly grows, whatever the file's size.
TEST(Save_Copy_Paths, The_Movie_Data_Of_An_OpenDML_File_Are_Shared_Not_Copied)
{
    std::string why;
    const std::string source = Real_File(Real::OpenDML, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> hashes = Streamhash(source);
    const uint64_t size = fs::file_size(source);
    int ran = 0;
    for (Mount_Kind kind : {Mount_Kind::Btrfs, Mount_Kind::Xfs}) {
        SCOPED_TRACE(Mount_Name(kind));
        Mount_Dir dir(kind, &why);
        if (dir.Path.empty()) continue;
        ++ran;
        const std::string path = Copy_Into(source, dir, "opendml.avi");
        const uint64_t before = Used_Bytes(dir.Path);
        const Traced traced = Save_Title(path, "full-rewrite", "Shared");
        ASSERT_EQ(traced.Status, 0);
        const uint64_t after = Used_Bytes(dir.Path);
        ASSERT_NE(before, Unknown);
        // A copy would take the file's size again; the clone takes the
        // edges, the new headers and indexes, and metadata of its own.
        EXPECT_LT(after - std::min(after, before), size / 100) << before << " -> " << after;
        EXPECT_EQ(Streamhash(path), hashes);
        EXPECT_EQ(Probe_Tag(path, "title"), "Shared");
        EXPECT_TRUE(Probe_Clean(path));
    }
    if (ran == 0) GTEST_SKIP() << why;
}

// Where the movie data of the first RIFF list and the second RIFF list
// begin, within a page of 4 KiB.
struct Page_Places {
    uint64_t Movi = 0, Second_Riff = 0;
    bool operator==(const Page_Places& other) const { return Movi == other.Movi && Second_Riff == other.Second_Riff; }
};

Page_Places Places_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes head(size_t(4) << 20, '\0');
    in.read(&head[0], std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    const size_t movi = head.find("movi");
    uint64_t first = 0;
    for (int i = 3; i >= 0; --i) first = (first << 8) | uint8_t(head.at(4 + size_t(i)));
    return {movi == Bytes::npos ? ~uint64_t(0) : movi % 4096, (8 + first + (first & 1)) % 4096};
}

// The same file on tmpfs, copied inside the system: the file the buffered
// copy writes, byte for byte. A file this large keeps its movie data at
// their place within a page, so that the copy goes page for page.
TEST(Save_Copy_Paths, An_OpenDML_File_On_Tmpfs_Is_Copied_Inside_The_System)
{
    std::string why;
    const std::string source = Real_File(Real::OpenDML, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Mount_Dir dir(Mount_Kind::Tmpfs, &why);
    if (dir.Path.empty()) GTEST_SKIP() << why;
    const std::string kernel = Copy_Into(source, dir, "kernel.avi");
    const Traced traced = Save_Title(kernel, "full-rewrite", "In memory");
    ASSERT_EQ(traced.Status, 0);
    EXPECT_FALSE(traced.Cloned);
    EXPECT_TRUE(Places_Of(kernel) == Places_Of(source))
        << "movi at " << Places_Of(kernel).Movi << " of a page, was " << Places_Of(source).Movi << "; second RIFF at "
        << Places_Of(kernel).Second_Riff << ", was " << Places_Of(source).Second_Riff;
    EXPECT_EQ(Streamhash(kernel), Streamhash(source));
    EXPECT_EQ(Probe_Tag(kernel, "title"), "In memory");
    const std::string buffered = Copy_Into(source, dir, "buffered.avi");
    ASSERT_EQ(Save_Title(buffered, Buffered, "In memory").Status, 0);
    int status = -1;
    test::Run("cmp -s " + Shell_Quote(kernel) + " " + Shell_Quote(buffered), &status);
    EXPECT_EQ(status, 0) << "the kernel copy wrote another file";
}

// A save that copies for longer than the display's delay shows how far it
// got on a terminal. The delay is set to nothing, which also makes the
// display redraw every 20 ms, and the copy (the large file through the
// buffer) lasts many of those turns. On the build folder: the tmpfs is
// shared with the copy-way tests, and two copies of the large file there at
// once would fill it.
struct Save_Progress : ::testing::Test {
    void SetUp() override
    {
        int status = -1;
        test::Run("command -v script >/dev/null 2>&1", &status);
        if (status != 0) GTEST_SKIP() << "needs script (util-linux) for a pseudo-terminal";
        std::string why;
        const std::string source = Real_File(Real::OpenDML, &why);
        if (source.empty()) GTEST_SKIP() << why;
        dir = std::make_unique<Mount_Dir>(Mount_Kind::Ext4, &why);
        if (dir->Path.empty()) dir = std::make_unique<Mount_Dir>(Mount_Kind::Tmpfs, &why);
        if (dir->Path.empty()) GTEST_SKIP() << why;
        fs::copy_file(source, dir->File("shown.avi"));
    }
    std::string Command(const std::string& title) const
    {
        return "KORVEL_TEST_PROGRESS_DELAY=0 KORVEL_TEST_SAVE=full-rewrite,no-kernel-copy " + Shell_Quote(Korvel_Binary())
               + " --INAM=" + title + " " + Shell_Quote(dir->File("shown.avi"));
    }
    std::unique_ptr<Mount_Dir> dir;
};

TEST_F(Save_Progress, Shows_Percent_Bytes_And_Rate_On_A_Terminal)
{
    if (const std::string why = Why_No_Terminal(); !why.empty()) GTEST_SKIP() << why;
    int status = -1;
    const std::string typescript = test::Run("script -qec " + Shell_Quote(Command("Shown") + " 2>&1 >/dev/null") + " /dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_search(
        typescript, std::regex(R"(, saving [0-9]+%, [0-9.]+ [KMG]?i?B of 1\.[0-9] GiB, [0-9.]+ [KMG]?i?B/s\x1b\[K)")))
        << typescript.substr(0, 2000);
    // Erased at the end: the messages start on a clean line.
    EXPECT_NE(typescript.find("\r\x1b[K\r\n"), std::string::npos);
    EXPECT_EQ(Probe_Tag(dir->File("shown.avi"), "title"), "Shown");
}

TEST_F(Save_Progress, Says_Nothing_When_Redirected)
{
    int status = -1;
    const std::string both = test::Run(Command("Quiet") + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(both, "\n");
    EXPECT_EQ(Probe_Tag(dir->File("shown.avi"), "title"), "Quiet");
}

} // namespace
} // namespace korvel::test
