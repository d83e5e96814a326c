// SPDX-License-Identifier: Apache-2.0
// Core files that cannot be imported: the message, nothing stored, no batch
// run, and the program stopped unless errors may be passed over.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "core/Core.h"
#include "support/Riff_Builder.h"
#include "util/File.h"

namespace korvel::test {
namespace {

// These three texts are bare messages. The stamp before them and the core file's path in
// parentheses after them are added where they are matched.
const char Does_Not_Exist[] = "--in-core=: file does not exist";
const char Not_Valid[] = "--in-core=: not a valid file";
const char Read_Short[] = "--in-core=: error during reading";

struct Failure_Case {
    const char* What;
    Bytes Content; // written as the core file
    // Points at one of the constants above, and Front_End_Stops_Unless_Errors_Are_Passed_Over
    // compares it by address, so a literal with the same words would not do.
    const char* Message;
};

const char Nul_Inside_Text[] = "<?xml version=\"1.0\"?>\r\n<conformance_point_document>\0</conformance_point_document>\r\n";
// The length is passed because a construction from the pointer alone would end at the NUL inside
// the text. The 1 taken off is the terminating NUL, which sizeof counts.
const Bytes Nul_Inside(Nul_Inside_Text, sizeof Nul_Inside_Text - 1);

// "%F" stands for an AVI file that a successful import would change.
const std::vector<Failure_Case> Failure_Cases = {
    {"empty file", "", Not_Valid},
    {"no line break, CSV", "FileName,IARL,ICMT %F,a,b", Not_Valid},
    {"no line break, XML",
     "<?xml version=\"1.0\"?><conformance_point_document><File name=\"%F\"><Core><IARL>a</IARL></Core></File>"
     "</conformance_point_document>",
     Not_Valid},
    {"7 bytes", "<?xml\r\n", Not_Valid},
    {"shorter than its header", "File\n", Not_Valid},
    {"neither CSV nor XML", "Name,IARL\r\n%F,a\r\n", Not_Valid},
    {"lower-case CSV start", "filename,IARL\r\n%F,a\r\n", Not_Valid},
    {"XML declaration after a space", " <?xml version=\"1.0\"?>\n<conformance_point_document/>\n", Not_Valid},
    {"XML that does not load",
     "<?xml version=\"1.0\"?>\r\n<conformance_point_document><File name=\"%F\"><Core><IARL>a</IARL></Core>\r\n",
     Not_Valid},
    {"XML with mismatched tags",
     "<?xml version=\"1.0\"?>\r\n<conformance_point_document><File name=\"%F\"><Core><IARL>a</ICMT></Core></File>"
     "</conformance_point_document>\r\n",
     Not_Valid},
    {"XML cut by a NUL", Nul_Inside, Not_Valid},
    {"XML without the document element",
     "<?xml version=\"1.0\"?>\r\n<x:meta><File name=\"%F\"><Core><IARL>a</IARL></Core></File></x:meta>\r\n", Not_Valid},
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, since an empty string
    // is found at every position and the loop would not end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Messages and paths become part of a regular expression, where the "." of "missing.csv" would
// otherwise match any character.
std::string Escaped(const std::string& text) { return Regex_Escape(text); }

struct Import_Failure : ::testing::Test {
    void SetUp() override
    {
        avi = dir.File("clip.avi");
        Write_All(avi, Minimal_Avi());
        // Kept to show later that a stopped front end left the file's bytes as they were.
        original = Read_All(avi);
    }
    std::string Core_File(const Failure_Case& c)
    {
        // The name has no extension, so it gives no hint whether the content is meant as CSV or
        // XML.
        const std::string path = dir.File("core_file");
        Write_All(path, Replace(c.Content, "%F", avi));
        return path;
    }
    // The message names the core file after its text.
    void Expect_Rejected(const Core& core, const std::string& message, const std::string& path)
    {
        // regex_match has to cover the whole text, so a second error line fails the check as well
        // as a wrong one. Stamp goes in unescaped because it is itself a pattern.
        EXPECT_TRUE(std::regex_match(core.Text_Errors, std::regex(std::string(Stamp) + " " + Escaped(message) + " \\("
                                                                  + Escaped(path) + "\\)\n")))
            << core.Text_Errors;
        // Equal texts mean that nothing but the error was logged, not even the line that reports a
        // file as open.
        EXPECT_EQ(core.Text_All, core.Text_Errors);
        EXPECT_TRUE(core.Error_Seen);
        // Nothing stored and no batch run.
        EXPECT_TRUE(core.Files.empty());
    }
    Temp_Dir dir;
    std::string avi;
    Bytes original;
};

TEST_F(Import_Failure, Each_Failure_Gives_Its_Message_And_Stores_Nothing)
{
    for (const bool continue_errors : {false, true}) {
        for (const Failure_Case& c : Failure_Cases) {
            SCOPED_TRACE(std::string(c.What) + (continue_errors ? " with --continue-errors" : ""));
            // A new Core for each case, because Expect_Rejected wants exactly one message and no
            // entries from an earlier import.
            Core core;
            core.Setup().Continue_Errors = continue_errors;
            const std::string path = Core_File(c);
            // With errors passed over the result is 0, which a successful XML import returns too,
            // so only the checks that follow tell the two apart.
            EXPECT_EQ(core.In_Core_Import(path), continue_errors ? 0 : -1);
            Expect_Rejected(core, c.Message, path);
        }
        // Kept out of the table, whose cases are all written to disk before they are imported.
        SCOPED_TRACE("missing file");
        Core core;
        core.Setup().Continue_Errors = continue_errors;
        EXPECT_EQ(core.In_Core_Import(dir.File("no such core file.csv")), continue_errors ? 0 : -1);
        Expect_Rejected(core, Does_Not_Exist, dir.File("no such core file.csv"));
    }
}

TEST_F(Import_Failure, Folder_Is_No_Core_File)
{
    Core core;
    EXPECT_EQ(core.In_Core_Import(dir.Path), -1);
    Expect_Rejected(core, Does_Not_Exist, dir.Path);
}

// A file that delivers fewer bytes than its size claims. Files of the Linux
// sysfs report a size of a whole page and hold a few bytes.
TEST_F(Import_Failure, Short_Read)
{
    std::string short_file;
    for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                                  "/sys/kernel/profiling", "/sys/power/state"}) {
        File file;
        if (!file.Open(candidate, File::Mode::Read)) continue;
        const uint64_t size = file.Size();
        // A size of 0 leaves no room for a short read, and the limit of 1 MiB bounds the buffer
        // allocated next. A reported page of 4096 bytes passes.
        if (size == Unknown || size == 0 || size > (1u << 20)) continue;
        std::string bytes(size_t(size), '\0');
        if (file.Read(&bytes[0], bytes.size()) < bytes.size()) {
            short_file = candidate;
            break;
        }
    }
    // Where none of the candidates opens and reads short, the case cannot be produced, so the test
    // is skipped rather than failed.
    if (short_file.empty()) GTEST_SKIP() << "no file here reports more bytes than it delivers";
    for (const bool continue_errors : {false, true}) {
        Core core;
        core.Setup().Continue_Errors = continue_errors;
        // The file is imported from where it lies, since a copy in the temporary folder would have
        // a size that matches its bytes.
        EXPECT_EQ(core.In_Core_Import(short_file), continue_errors ? 0 : -1);
        Expect_Rejected(core, Read_Short, short_file);
    }
}

// Through the front end: without --continue-errors the program stops before
// any file is processed; with it, the command line's files go on.
TEST_F(Import_Failure, Front_End_Stops_Unless_Errors_Are_Passed_Over)
{
    const std::vector<Failure_Case> cases = {
        {"missing", "", Does_Not_Exist},
        {"no line break", "FileName,IARL %F,a", Not_Valid},
        {"XML that does not load", "<?xml version=\"1.0\"?>\r\n<conformance_point_document><File name=\"%F\">\r\n", Not_Valid},
    };
    for (const Failure_Case& c : cases) {
        SCOPED_TRACE(c.What);
        // For the missing case the path is only named and never written, so its empty Content goes
        // unused.
        const std::string core_file = c.Message == Does_Not_Exist ? dir.File("missing.csv") : Core_File(c);

        // --INAM=Title gives the run something to change, so the unchanged bytes checked below
        // show that it stopped before the AVI file.
        const Cli_Result stopped = Run_Front_End({"--in-core=" + core_file, "--INAM=Title", avi});
        EXPECT_TRUE(std::regex_match(stopped.Err, std::regex(std::string(Stamp) + " " + Escaped(c.Message) + " \\("
                                                             + Escaped(core_file)
                                                             + "\\)\n\nCorrect errors before trying again\n")))
            << stopped.Err;
        EXPECT_EQ(stopped.Out, "");
        EXPECT_EQ(Read_All(avi), original);

        const Cli_Result went_on = Run_Front_End({"--in-core=" + core_file, "--continue-errors", "--verbose", avi});
        // Searched for rather than matched whole, because the output of a run that goes on also
        // holds other lines, such as the one checked next.
        EXPECT_NE(went_on.Out.find(c.Message), std::string::npos) << went_on.Out;
        EXPECT_NE(went_on.Out.find(avi + ": Is open"), std::string::npos) << went_on.Out;
    }
}

} // namespace
} // namespace korvel::test
