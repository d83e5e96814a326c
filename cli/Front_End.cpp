// SPDX-License-Identifier: Apache-2.0
#include "cli/Front_End.h"

#include "cli/Options.h"
#include "cli/Page_Start.h"
#include "core/Core.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const char Correct_Errors[] = "Correct errors before trying again\n";

// Exit codes: failures are told by text and by a non-zero code. Batch
// scripts over whole collections look at the code alone, so no failure,
// however it is reported, may end with 0.
constexpr int Exit_Success = 0;
constexpr int Exit_Failure = 1;

// The logs are printed at the end; what they hold beyond this waits in a
// temporary file.
constexpr size_t Log_Memory_Limit = size_t(1) << 20;

// A verify run ends with its summary line, also when it stopped early.
void Md5_Summary(const Core& core, std::ostream& err)
{
    if (core.Config().Settings.Md5_Verify && !core.Config().Quiet) err << core.Md5_Summary();
}

// A quiet run prints the error lines alone: nothing around them, and nothing
// at all when there are none.
int Stop_On_Errors(Core& core, std::ostream& err)
{
    core.Write_Errors(err);
    if (!core.Config().Quiet)
        err << '\n'
            << Correct_Errors;
    Md5_Summary(core, err);
    return Exit_Failure;
}

// Reports of a run that read no file (it stopped before the first one)
// would be empty.
bool Any_File_Read(const Core& core)
{
    for (const auto& file : core.Files)
        if (file.second.Handler || file.second.Finished) return true;
    return false;
}

void Print_Reports(Core& core, std::ostream& out)
{
    if (!Any_File_Read(core)) return;
    const Batch_Settings& settings = core.Config();
    if (settings.Out_Tech) {
        core.Output_Technical(out);
        out << '\n';
    }
    if (settings.Out_Core) {
        core.Output_Core(out);
        out << '\n';
    }
    if (settings.Out_Json) out << core.Output_Json() << '\n';
    if (settings.Out_Trace) {
        core.Output_Trace(out);
        out << '\n';
    }
}

} // namespace

std::string Lower_Case_Option_Name(const std::string& argument)
{
    // Only the option name is case-insensitive; values and paths keep their
    // case. The conversion is ASCII-only so that the user's locale cannot
    // turn a byte of a file name into another.
    const size_t equal = argument.find('=');
    if (equal == std::string::npos) return To_Lower(argument);
    return To_Lower(argument.substr(0, equal)) + argument.substr(equal);
}

std::optional<int> Parse_Arguments(Batch_Settings& settings, int argc, const char* const* argv, Command_Line& line,
                                   std::ostream& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const int result =
            Parse_Argument(settings, Lower_Case_Option_Name(argument), line.Core_Files_To_Import, out, i + 1 < argc ? argv[i + 1] : nullptr);
        if (result >= 0) return result;
        if (result == Argument_File_Name) line.File_Names.push_back(argument);
    }
    if (Options_Finish(settings, out) == Argument_Unknown) return Argument_Unknown;
    return std::nullopt;
}

int Front_End(int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::ostream* progress)
{
    Set_User_Locale();
    Core core;
    // Changed here between runs only: the core imports' runs and the batch run.
    Batch_Settings& settings = core.Setup();

    Command_Line line;
    if (const std::optional<int> stop = Parse_Arguments(settings, argc, argv, line, out)) return *stop;
    if (settings.Serve) {
        Serve_Settings serve;
        if (!settings.Serve_Address.empty()) serve.Address = settings.Serve_Address;
        serve.Port = settings.Serve_Port;
        return Start_Page(std::vector<std::string>(argv, argv + argc), line.File_Names, serve, out, err);
    }
    // Without --verbose only the errors are ever shown.
    settings.Keep_Information = settings.Verbose && !settings.Quiet;
    core.Log_Memory_Limit = Log_Memory_Limit;

    for (size_t i = 0; i < line.Core_Files_To_Import.size(); ++i) {
        // After the last import, the values of a file change no more: its
        // run may let it go and the batch run take it up again.
        settings.Release_After_Run = i + 1 == line.Core_Files_To_Import.size();
        if (core.In_Core_Import(line.Core_Files_To_Import[i]) < 0) return Stop_On_Errors(core, err);
    }
    settings.Release_After_Run = false;

    if (!core.Frames_Load() || !core.Streams_Load()) return Stop_On_Errors(core, err);
    for (const std::string& name : line.File_Names) core.Files_Add(name);
    for (const std::string& list : settings.Files_From)
        if (!core.Files_Add_From(list)) return Stop_On_Errors(core, err);
    // A folder that could not be listed: the batch is not the one asked
    // for. Past errors, or when only verifying, the other files are done
    // and the run fails at the end.
    if (core.Error_Seen && !settings.Continue_Errors && !core.Md5_Verify_Only())
        return Stop_On_Errors(core, err);

    if (core.Files.empty()) {
        // A core import that failed under "--continue-errors" named no file.
        if (core.Error_Seen) return Stop_On_Errors(core, err);
        out << Usage_Text();
        return Exit_Success;
    }

    settings.Final_Run = true;
    settings.Progress_Output = settings.Quiet ? nullptr : progress;
    // A run stopped by an error still reports the files it read, the failed
    // one with what could be read of it (a damaged file is what the reports
    // help with most), and the JSON report names every file.
    const bool completed = core.Run();
    Print_Reports(core, out);
    if (!completed) return Stop_On_Errors(core, err);

    if (settings.Keep_Information) {
        core.Write_All(out);
        out << '\n';
    } else {
        core.Write_Errors(err);
        if (!settings.Quiet) err << '\n';
    }
    Md5_Summary(core, err);

    // A run that went on past errors ("--continue-errors") still failed, and
    // so did a verification that left a file unverified.
    return core.Error_Seen || !core.Md5_All_Verified() ? Exit_Failure : Exit_Success;
}

} // namespace korvel
