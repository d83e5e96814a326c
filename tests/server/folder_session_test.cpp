// SPDX-License-Identifier: Apache-2.0
// The files the page reaches and what it does to them, over real files:
// names that lead out of the folders are refused, a check says what the
// command line says, and a save refuses a file changed since the page read it.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/Folder_Session.h"
#include "handler/save_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/File.h"

namespace korvel::test {

namespace {

namespace fs = std::filesystem;

struct Served {
    Temp_Dir Dir;
    std::string Folder = Dir.File("served"), Outside = Dir.File("outside");
    std::string Inside_File, Outside_File;
    std::unique_ptr<Folder_Session> Session;

    explicit Served(const std::string& real)
    {
        fs::create_directories(Folder + "/sub");
        fs::create_directories(Outside);
        Inside_File = Copy_Into(real, Folder, "a.avi");
        Copy_Into(real, Folder + "/sub", "b.avi");
        Outside_File = Copy_Into(real, Outside, "o.avi");
        fs::create_symlink(Outside_File, Folder + "/link-out.avi");
        fs::create_directory_symlink(Outside, Folder + "/folder-out");
        fs::create_symlink(Inside_File, Folder + "/sub/link-in.avi");
        std::vector<std::string> refused;
        Session = std::make_unique<Folder_Session>(std::vector<std::string>{Folder}, refused);
        EXPECT_TRUE(refused.empty());
    }
};

} // namespace

// Every test works on its own copies of one real file.
class Served_Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        real = Real_File(Real::Mjpeg_Pcm, &why);
        if (real.empty()) GTEST_SKIP() << why;
        owned = std::make_unique<Served>(real);
    }
    std::string real;
    std::unique_ptr<Served> owned;
    Served& served() { return *owned; }
};

TEST_F(Served_Folder, Reaches_Only_Files_Inside_The_Folders)
{

    struct Case {
        const char* Relative;
        bool Reached;
    };
    const Case cases[] = {
        {"a.avi", true},
        {"sub/b.avi", true},
        {"sub/link-in.avi", true}, // a link that stays inside
        {"../outside/o.avi", false},
        {"sub/../a.avi", false},
        {"./a.avi", false},
        {"link-out.avi", false},
        {"folder-out/o.avi", false},
        {"sub", false},
        {"", false},
        {"missing.avi", false},
        {"c:a.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Relative);
        std::string reason;
        const std::string path = served().Session->Reach(0, c.Relative, reason);
        EXPECT_EQ(!path.empty(), c.Reached) << reason;
        if (!c.Reached) {
            EXPECT_EQ(reason, std::string(c.Relative) + " is not inside the folders served");
        }
    }
    std::string reason;
    EXPECT_TRUE(served().Session->Reach(0, served().Outside_File, reason).empty());
    EXPECT_TRUE(served().Session->Reach(1, "a.avi", reason).empty());

    std::vector<std::string> listed;
    for (const Folder_Session::Listed& file : served().Session->List()) listed.push_back(file.Relative);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.avi", "sub/b.avi", "sub/link-in.avi"}));
}

TEST_F(Served_Folder, Checks_And_Saves_As_The_Command_Line)
{
    const Folder_Session& session = *served().Session;
    const std::string& file = served().Inside_File;
    const std::vector<std::string> streams = Streamhash(file);
    const std::string read = session.Read(file).Version;
    ASSERT_FALSE(read.empty());

    // The message the command line prints for the same value, after its time stamp.
    const std::string copy = Copy_Into(real, served().Dir.Path, "cli.avi");
    const std::string cli = korvel::test::Run(Shell_Quote(Korvel_Binary()) + " --tc_A=bad " + Shell_Quote(copy) + " 2>&1");
    const Folder_Session::Outcome invalid = session.Check(file, {{"tc_A", "bad"}});
    EXPECT_EQ(invalid.Result, "refused");
    ASSERT_FALSE(invalid.Errors.empty());
    const std::string message = invalid.Errors.substr(file.size());
    EXPECT_NE(cli.find(copy + message), std::string::npos) << cli << "\n"
                                                           << invalid.Errors;
    EXPECT_EQ(session.Read(file).Version, read);

    const Folder_Session::Outcome saved = session.Save(file, {{"INAM", "From the page"}, {"tc_A", "01:02:03:04"}}, read);
    EXPECT_TRUE(saved.Result == "in place" || saved.Result == "rewritten") << saved.Result << saved.Errors;
    EXPECT_EQ(Probe_Tag(file, "title"), "From the page");
    EXPECT_EQ(Streamhash(file), streams);
    EXPECT_NE(saved.After.Version, read);
    EXPECT_EQ(saved.After.Version, session.Read(file).Version);

    // The version the page read before that save is stale now.
    const Folder_Session::Outcome stale = session.Save(file, {{"INAM", "Stale"}}, read);
    EXPECT_EQ(stale.Result, "refused");
    EXPECT_EQ(stale.Errors,
              file + ": Can not open input file in read/write mode, file changed since it was read\n");
    EXPECT_EQ(Probe_Tag(file, "title"), "From the page");
    EXPECT_EQ(stale.After.Version, saved.After.Version);

    // The save's own lock: another process saving the file holds it, and
    // the opening before the save waits for it in vain.
    {
        File holder;
        ASSERT_TRUE(holder.Open(file, File::Mode::Read));
        ASSERT_TRUE(holder.Try_Lock());
        const Folder_Session::Outcome locked = session.Save(file, {{"INAM", "Locked"}}, saved.After.Version);
        EXPECT_EQ(locked.Result, "refused");
        EXPECT_EQ(locked.Errors, file + ": Can not read input file, another process is saving the file (waited 5 "
                                        "seconds for the save to end)\n");
    }
    EXPECT_EQ(Probe_Tag(file, "title"), "From the page");

    // A value that names a file would read that file.
    const Folder_Session::Outcome reference =
        session.Check(file, {{"ICMT", "file://" + served().Outside_File}});
    EXPECT_EQ(reference.Result, "refused");
    EXPECT_EQ(reference.Errors, file + ": ICMT: a value naming a file (file://) is not taken from the page\n");
}

namespace {

// The last access time, set back before the last change: a file system
// mounted with relatime (the default) then sets it again at the next read.
std::string Access_Time(const std::string& path) { return Run("stat -c %X " + Shell_Quote(path)); }
void Set_Access_Time_Back(const std::string& path) { Run("touch -a -d 2001-01-01 " + Shell_Quote(path)); }
bool Reads_Are_Seen(const std::string& folder)
{
    const std::string probe = folder + "/probe";
    Run("echo x > " + Shell_Quote(probe));
    Set_Access_Time_Back(probe);
    const std::string before = Access_Time(probe);
    Run("cat " + Shell_Quote(probe));
    return Access_Time(probe) != before;
}

} // namespace

TEST_F(Served_Folder, Imports_Only_For_Files_Inside)
{
    const bool reads_seen = Reads_Are_Seen(served().Outside);
    Set_Access_Time_Back(served().Outside_File);
    const std::string before = Version_Text(Identity_Of(served().Outside_File));
    const std::string accessed = Access_Time(served().Outside_File);
    const std::string csv = "FileName,INAM\r\n" + served().Inside_File + ",Imported\r\n" + served().Outside_File
                            + ",Imported\r\n";
    bool failed = false;
    const std::string refused = served().Session->Import("core.csv", csv, false, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(refused, served().Outside_File + ": is not inside the folders served\n");
    // Not even opened: the names are checked before the import's run.
    if (reads_seen) {
        EXPECT_EQ(Access_Time(served().Outside_File), accessed);
    }
    EXPECT_EQ(Version_Text(Identity_Of(served().Outside_File)), before);
    EXPECT_NE(Probe_Tag(served().Outside_File, "title"), "Imported");
    EXPECT_NE(Probe_Tag(served().Inside_File, "title"), "Imported");

    // Inside only: previewed without a byte written, then applied.
    const std::string inside = "FileName,INAM\r\n" + served().Inside_File + ",Imported\r\n";
    const std::string version = served().Session->Read(served().Inside_File).Version;
    const std::string preview = served().Session->Import("core.csv", inside, true, failed);
    EXPECT_FALSE(failed) << preview;
    EXPECT_NE(preview.find(served().Inside_File + ": would be modified (if no simulation)"), std::string::npos) << preview;
    EXPECT_EQ(served().Session->Read(served().Inside_File).Version, version);
    const std::string applied = served().Session->Import("core.csv", inside, false, failed);
    EXPECT_FALSE(failed) << applied;
    EXPECT_NE(applied.find(served().Inside_File + ": Is modified"), std::string::npos) << applied;
    EXPECT_EQ(Probe_Tag(served().Inside_File, "title"), "Imported");
}

} // namespace korvel::test
