// SPDX-License-Identifier: Apache-2.0
// Power cuts at every moment of a save, on the file systems where a save
// takes each of its ways: the save runs once with its file operations
// recorded (util/Io_Record.h), and every state a power cut could leave
// (support/Power_Cut.h) is laid out in the folder and opened by korvel.
// Each must report as the file before the save or as the file after it,
// and a second save started on it must succeed and keep the audio and
// video data: the old or the new file with the second edit, the streams
// those of the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "handler/save_support.h"
#include "hardening/save_races_support.h"
#include "save/Save_Journal.h"
#include "support/Front_Layout.h"
#include "support/Mounts.h"
#include "support/Power_Cut.h"
#include "support/Real_Files.h"
#include "util/Test_Pause.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

const std::string Second_Edit = "--IART=second";

// What a state must read as, taken from the file before and after the
// recorded save, each laid out alone.
struct Ends {
    std::vector<std::string> Reports;        // before, after
    std::vector<std::string> Second_Reports; // the same with the second edit saved
    std::vector<std::string> Streams;
};

struct Korvel_Run {
    std::string Out, Err;
    int Exit = -1;
};

// A line of the report whose last column, the information, tells what an
// opening did about a journal (rolled back, removed, pending): left out,
// for it says how the state was come to, not what the file is.
std::string Without_Information(const std::string& report)
{
    std::string kept, line;
    std::istringstream lines(report);
    while (std::getline(lines, line)) {
        // The report's lines end in CR LF.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        const size_t quoted = line.rfind(",\"");
        if (!line.empty() && line.back() == '"' && quoted != std::string::npos) line.erase(quoted + 1);
        kept += line + (cr ? "\r\n" : "\n");
    }
    return kept;
}

Korvel_Run Run_Korvel(const std::string& arguments, const std::string& setting)
{
    Korvel_Run run;
    const Temp_Dir errors;
    const std::string err = errors.File("err");
    run.Out = Run("env KORVEL_TEST_SAVE=" + setting + " " + Korvel_Command(arguments) + " 2>" + Shell_Quote(err),
                  &run.Exit);
    run.Err = Read_All(err);
    return run;
}

std::string Report(const std::string& path)
{
    return Without_Information(Run_Korvel("--out-core --out-tech " + Shell_Quote(path), "").Out);
}

// The report and the second save of the state laid out in the folder;
// empty when a run fails.
struct State_Reading {
    Korvel_Run First, Save;
    std::string Second;
};

State_Reading Read_State(const std::string& path, const std::string& setting)
{
    State_Reading r;
    r.First = Run_Korvel("--out-core --out-tech " + Shell_Quote(path), setting);
    r.First.Out = Without_Information(r.First.Out);
    r.Save = Run_Korvel(Second_Edit + " " + Shell_Quote(path), setting);
    r.Second = Report(path);
    return r;
}

bool One_Of(const std::string& text, const std::vector<std::string>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

struct Power_Cut_Case {
    const char* Name;
    Mount_Kind Where;
    Real File;
    std::string Before;  // saved first, unrecorded
    std::string Edit;    // the recorded save
    std::string Setting; // KORVEL_TEST_SAVE of the recorded save
    bool Inserts = false;
    bool Clones = false;
    // The recorded run rolls back a save killed with its writes done (and
    // then saves): the states are those of a power cut during the rollback.
    bool Rollback = false;
    // The file laid out as VLC writes it (support/Front_Layout.h): the
    // blocks go in at the start of the file.
    bool Front = false;
};

void PrintTo(const Power_Cut_Case& c, std::ostream* out) { *out << c.Name; }

const std::string Long_Comment = "--ICMT=" + std::string(70000, 'c');
const std::string Grown_Info = "--IARL='Film Archive' --INAM='Night Trail'";

const Power_Cut_Case Cases[] = {
    {"single_sector_direct", Mount_Kind::Ext4, Real::Metadata, "", "--INAM='Night Trail'", "no-insert"},
    {"journal", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", "--INAM=Journaled --tc_A=01:00:00:00", "no-insert,journal"},
    {"journal_on_xfs", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", "--INAM=Journaled --tc_A=01:00:00:00",
     "no-insert,journal"},
    {"full_rewrite_by_copy", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", Long_Comment, "full-rewrite,no-clone"},
    {"full_rewrite_by_clone", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", Long_Comment, "full-rewrite", false, true},
    {"rollback", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", "--INAM=Journaled --tc_A=01:00:00:00", "no-insert,journal",
     false, false, true},
    // Two values in one save (formerly steps of a page each, flushed one
    // after the other, a step torn into sectors neither old nor new).
    {"page_steps", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", "--INAM='Kept whole' --tc_A=01:00:00:00", "no-insert"},
    {"inserted_blocks_on_ext4", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", Long_Comment, ""},
    {"inserted_blocks_on_xfs", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", Long_Comment, "", true},
    {"inserted_at_the_start_on_ext4", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", Grown_Info, "", true, false, false,
     true},
    {"inserted_at_the_start_on_xfs", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", Grown_Info, "", true, false, false, true},
    {"comment_inserted_at_the_start_on_ext4", Mount_Kind::Ext4, Real::Mjpeg_Pcm, "", Long_Comment, "", true, false,
     false, true},
    {"comment_inserted_at_the_start_on_xfs", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", Long_Comment, "", true, false,
     false, true},
    // The save above killed with its writes done, then a power cut while
    // the next run rolls it back (collapsing the block at the start).
    {"rollback_of_an_insert_at_the_start_on_xfs", Mount_Kind::Xfs, Real::Mjpeg_Pcm, "", Grown_Info, "", true, false,
     true, true},
};

void Run_Case(const Power_Cut_Case& c)
{
    std::string why;
    const std::string real = Real_File(c.File, &why);
    if (real.empty()) GTEST_SKIP() << why;
    Mount_Dir mount(c.Where, &why);
    if (mount.Path.empty()) GTEST_SKIP() << why;
    const std::string folder = fs::canonical(mount.Path).string() + "/states";
    fs::create_directory(folder);
    if (c.Inserts && !Inserts_Blocks(folder))
        GTEST_SKIP() << "the file system of " << folder << " cannot insert 4 KiB blocks";
    Temp_Dir scratch;
    const std::string path = folder + "/a.avi";
    if (c.Front) {
        ASSERT_TRUE(Copy_With_Movie_Data_In_Front(real, path, &why)) << why;
    } else {
        fs::copy_file(real, path);
    }
    if (!c.Before.empty()) {
        ASSERT_EQ(Run_Korvel(c.Before + " " + Shell_Quote(path), "").Exit, 0);
    }
    const std::string before = Read_All(path);

    const std::string& setting = c.Setting;
    if (c.Rollback) {
        const Scoped_Save_Setting way(setting.c_str());
        const Run_Result killed =
            Run_Paused(Pause_Journal_Writes_Done, c.Edit + " " + Shell_Quote(path), "kill -KILL $pid", scratch.Path);
        ASSERT_TRUE(killed.Paused) << killed.Err;
        ASSERT_TRUE(fs::exists(path + Journal_Suffix));
    }
    const Folder_State start = Snapshot(folder);
    const std::string record = scratch.File("record");
    const std::string recorded = c.Rollback ? std::string("--INAM=Again") : c.Edit;
    const Korvel_Run save =
        Run_Korvel(recorded + " " + Shell_Quote(path), setting + " KORVEL_TEST_IO_RECORD=" + Shell_Quote(record));
    ASSERT_EQ(save.Exit, 0) << save.Out;
    const std::vector<Io_Event> events = Read_Io_Record(record);
    const Folder_State after = Final_State(start, events, folder);
    ASSERT_EQ(after.Names.count(path), 1u);
    ASSERT_TRUE(after.Content.at(after.Names.at(path)) == Read_All(path)) << "the record does not replay the save";
    size_t clones = 0, inserts_at_start = 0;
    for (const Io_Event& e : events) {
        clones += e.Kind == "clone";
        inserts_at_start += e.Kind == "insert" && e.A == 0;
    }
    if (c.Front) {
        ASSERT_EQ(inserts_at_start, 1u) << "the save inserted no block at the start of the file";
    }
    if (c.Clones && clones == 0) GTEST_SKIP() << "the save cloned no data on " << folder;

    Ends ends;
    ends.Streams = Streamhash(real);
    for (const std::string* bytes : {&before, &after.Content.at(after.Names.at(path))}) {
        Folder_State alone;
        alone.Names[path] = 1;
        alone.Content[1] = *bytes;
        Lay_Out(alone, folder);
        ends.Reports.push_back(Report(path));
        ASSERT_EQ(Run_Korvel(Second_Edit + " " + Shell_Quote(path), setting).Exit, 0);
        ends.Second_Reports.push_back(Report(path));
        ASSERT_EQ(Streamhash(path), ends.Streams);
    }
    ASSERT_NE(ends.Reports[0], ends.Reports[1]) << "the save changed nothing that the report shows";

    const Power_Cut_Model model{c.Where == Mount_Kind::Xfs};
    const std::vector<Crash_State> states = Crash_States(start, events, folder, model);
    size_t bad = 0;
    for (const Crash_State& state : states) {
        Lay_Out(state.Files, folder);
        const State_Reading r = Read_State(path, setting);
        std::string fault;
        if (r.First.Exit != 0)
            fault = "the report failed";
        else if (!One_Of(r.First.Out, ends.Reports))
            fault = "the report is neither the old file's nor the new one's";
        else if (r.Save.Exit != 0)
            fault = "the second save failed";
        else if (!One_Of(r.Second, ends.Second_Reports))
            fault = "the second save left neither the old nor the new file";
        else if (Streamhash(path) != ends.Streams)
            fault = "the streams changed";
        if (fault.empty()) continue;
        ++bad;
        ADD_FAILURE() << state.Label << ": " << fault << "\n"
                      << r.First.Out << r.First.Err << r.Save.Err;
    }
    if (bad) {
        std::string listed;
        for (size_t i = 0; i < events.size(); ++i)
            listed += std::to_string(i) + " " + events[i].Kind + " " + std::to_string(events[i].Node) + " "
                      + std::to_string(events[i].A) + " " + std::to_string(events[i].B) + " " + events[i].Name + " ("
                      + std::to_string(events[i].Data.size()) + " bytes)\n";
        ADD_FAILURE() << "the operations recorded:\n"
                      << listed;
    }
    std::cout << "[ power cut ] " << c.Name << ": " << events.size() << " operations, " << states.size()
              << " states, " << bad << " bad" << std::endl;
}

class Power_Cut_States : public ::testing::TestWithParam<Power_Cut_Case> {};

TEST_P(Power_Cut_States, Old_Or_New)
{
    Run_Case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Strategies, Power_Cut_States, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Power_Cut_Case>& info) { return info.param.Name; });

} // namespace
} // namespace korvel::test
