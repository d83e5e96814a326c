#include "cli/Front_End.h"

#include "cli/Options.h"
#include "core/Core.h"
#include "server/Serve.h"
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
    if (core.Settings.Md5_Verify) err << core.Md5_Summary();
}

int Stop_On_Errors(Core& core, std::ostream& err)
{
    core.Write_Errors(err);
    err << '\n'
        << Correct_Errors;
    Md5_Summary(core, err);
    return Exit_Failure;
}

} // namespace

std::string Working_Copy(const std::string& argument)
{
    // Only the option name is case-insensitive; values and paths keep their
    // case. The conversion is ASCII-only so that the user's locale cannot
    // turn a byte of a file name into another.
    const size_t equal = argument.find('=');
    if (equal == std::string::npos) return To_Lower(argument);
    return To_Lower(argument.substr(0, equal)) + argument.substr(equal);
}

std::optional<int> Parse_Arguments(Core& core, int argc, const char* const* argv, Command_Line& line,
                                   std::ostream& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const int result = Parse_Argument(core, Working_Copy(argument), line.In_Core_Files, out);
        if (result >= 0) return result;
        if (result == Argument_File_Name) line.File_Names.push_back(argument);
    }
    return std::nullopt;
}

int Front_End(int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::ostream* progress)
{
    Set_User_Locale();
    Core core;

    Command_Line line;
    if (const std::optional<int> stop = Parse_Arguments(core, argc, argv, line, out)) return *stop;
    if (core.Serve) {
        Serve_Settings settings;
        if (!core.Serve_Address.empty()) settings.Address = core.Serve_Address;
        settings.Port = core.Serve_Port;
        return Serve_Folders(line.File_Names, settings, out, err);
    }
    // Without --verbose only the errors are ever shown.
    core.Keep_Information = core.Verbose;
    core.Log_Memory_Limit = Log_Memory_Limit;

    for (size_t i = 0; i < line.In_Core_Files.size(); ++i) {
        // After the last import, the values of a file change no more: its
        // run may let it go and the batch run take it up again.
        core.Release_After_Run = i + 1 == line.In_Core_Files.size();
        if (core.In_Core_Import(line.In_Core_Files[i]) < 0) return Stop_On_Errors(core, err);
    }
    core.Release_After_Run = false;

    for (const std::string& name : line.File_Names) core.Files_Add(name);
    for (const std::string& list : core.Files_From)
        if (!core.Files_Add_From(list)) return Stop_On_Errors(core, err);

    if (core.Files.empty()) {
        // A core import that failed under "--continue-errors" named no file.
        if (core.Error_Seen) return Stop_On_Errors(core, err);
        out << Usage_Text();
        return Exit_Success;
    }

    core.Finish_Files = true;
    core.Progress_Output = progress;
    if (!core.Run()) {
        // The trace helps most with a damaged file: it goes up to the failure.
        if (core.Out_Trace) {
            core.Output_Trace(out);
            out << '\n';
        }
        return Stop_On_Errors(core, err);
    }

    if (core.Out_Tech) {
        core.Output_Technical(out);
        out << '\n';
    }
    if (core.Out_Core) {
        core.Output_Core(out);
        out << '\n';
    }
    if (core.Out_Json) out << core.Output_Json() << '\n';
    if (core.Out_Trace) {
        core.Output_Trace(out);
        out << '\n';
    }

    if (core.Verbose) {
        core.Write_All(out);
        out << '\n';
    } else {
        core.Write_Errors(err);
        err << '\n';
    }
    Md5_Summary(core, err);

    // A run that went on past errors ("--continue-errors") still failed, and
    // so did a verification that left a file unverified.
    return core.Error_Seen || !core.Md5_All_Verified() ? Exit_Failure : Exit_Success;
}

} // namespace korvel
