// SPDX-License-Identifier: Apache-2.0
// Runs of the korvel executable stopped at a pause point (util/Test_Pause.h)
// while the test acts: a second save, a file renamed over the first, a
// signal. The run is continued only once the action is complete, so the
// interleaving is the same every time.
#pragma once

#include <string>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

struct Run_Result {
    std::string Out, Err;
    int Exit = -1;
    bool Paused = false; // reached the pause point (else it ran to its end)
};

// korvel.exe cannot stop itself on Windows (it has no SIGSTOP): there the
// pause does nothing, and a test that needs it is skipped.
inline bool Pause_Unavailable()
{
    return Korvel_Path_Separator() == '\\';
}
#define KORVEL_SKIP_WITHOUT_PAUSE() \
    if (test::Pause_Unavailable()) GTEST_SKIP() << "the tested program cannot pause itself (Windows)"

inline std::string Md5sum(const std::string& path)
{
    return test::Run("md5sum " + Shell_Quote(path) + " 2>/dev/null").substr(0, 32);
}

inline std::string Korvel_Command(const std::string& arguments)
{
    return "env ASAN_OPTIONS=detect_leaks=0 " + Shell_Quote(Korvel_Binary()) + " " + arguments;
}

// Shell lines that wait until the process `pid` (a shell word: "$pid") has
// stopped itself at a pause, or ended.
inline std::string Wait_Until_Stopped(const std::string& pid)
{
    const std::string state = "$(awk '/^State:/{print $2}' /proc/" + pid + "/status 2>/dev/null)";
    return "while s=" + state + "; [ \"$s\" != T ] && [ \"$s\" != Z ] && [ -n \"$s\" ]; do sleep 0.01; done\n";
}

// Runs `arguments` with the pause at `point`; once the run is stopped there,
// runs the shell command `meanwhile` (its output is returned in `meanwhile_out`),
// then continues the run and waits for its end. `files` holds the outputs.
inline Run_Result Run_Paused(const std::string& point, const std::string& arguments, const std::string& meanwhile,
                             const std::string& files, std::string* meanwhile_out = nullptr)
{
    const std::string out = files + "/paused.out", err = files + "/paused.err";
    // A run in the background of a shell ignores SIGINT: the default is
    // restored, as a run from a terminal has it.
    const std::string script =
        "env --default-signal=INT KORVEL_TEST_PAUSE=" + point + " " + Korvel_Command(arguments) + " >"
        + Shell_Quote(out) + " 2>" + Shell_Quote(err)
        + " & pid=$!\n" + Wait_Until_Stopped("$pid") + "echo \"state=$s\" >"
        + Shell_Quote(files + "/paused.state") + "\n" + meanwhile
        + "\nkill -CONT $pid 2>/dev/null; wait $pid; echo $? >" + Shell_Quote(files + "/paused.rc") + "\n";
    // In a file: the values of the edits may pass the limit of one argument.
    Write_All(files + "/paused.sh", script);
    const std::string said = test::Run("sh " + Shell_Quote(files + "/paused.sh") + " 2>&1");
    if (meanwhile_out) *meanwhile_out = said;
    Run_Result r;
    r.Out = Read_All(out);
    r.Err = Read_All(err);
    r.Exit = std::stoi("0" + Read_All(files + "/paused.rc"));
    r.Paused = Read_All(files + "/paused.state") == "state=T\n";
    return r;
}

// A shell command that runs korvel with its standard error as the output of
// the command, followed by "exit=" and its exit code.
inline std::string Korvel_Reporting_Exit(const std::string& arguments)
{
    return Korvel_Command(arguments) + " 2>&1 >/dev/null; echo \"exit=$?\"";
}

} // namespace korvel::test
