// SPDX-License-Identifier: Apache-2.0
#include "core/Core.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <iterator>
#include <thread>

#include "core/Batch_Run.h"
#include "core/Open_Ahead.h"
#include "core/Side_Files.h"
#include "util/Text.h"
#include "util/Threads.h"

namespace korvel {

namespace {

const std::string Separator(1, Path_Separator);

// A RIFF file of form type "AVI " begins with these bytes, a 4-byte size
// between them.
constexpr size_t Riff_Id_Size = 4, Form_Type_At = 8, Avi_Start_Size = 12;

// False only for a file that could be read and does not begin like an AVI
// file; one that cannot be read stays in, so that opening it says why.
bool Looks_Like_Avi(const std::string& path)
{
    char start[Avi_Start_Size];
    size_t got = 0;
    if (!Read_File_Start(path, start, sizeof start, got)) return true;
    return got == sizeof start && std::string(start, Riff_Id_Size) == "RIFF"
           && std::string(start + Form_Type_At, Riff_Id_Size) == "AVI ";
}

// Drops the names that do not look like AVI files, counting them. Each look
// opens a file: over a folder of many small files that is a good part of the
// whole run, so `jobs` threads share the looking.
void Keep_Avi_Files(std::vector<std::string>& names, unsigned jobs, Skipped_Files& skipped)
{
    constexpr size_t Names_Per_Claim = 64;
    std::vector<char> avi(names.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const size_t first = next.fetch_add(Names_Per_Claim);
            if (first >= names.size()) return;
            const size_t end = std::min(names.size(), first + Names_Per_Claim);
            for (size_t i = first; i < end; ++i) avi[i] = Looks_Like_Avi(names[i]);
        }
    };
    const size_t helpers = std::max<size_t>(1, std::min<size_t>(jobs, names.size() / Names_Per_Claim)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    // Fewer, when the system allows fewer threads: this one works anyway.
    for (size_t i = 0; i < helpers; ++i)
        if (!Try_Start_Thread(threads, work)) break;
    work();
    for (std::thread& thread : threads) thread.join();

    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!avi[i])
            ++skipped.Not_Avi;
        else if (kept++ != i)
            names[kept - 1] = std::move(names[i]);
    }
    names.resize(kept);
}

// Every file below `folder` whose entry name matches `pattern`; folders that
// match are searched in full. Files whose names begin with "." are left out,
// but folders whose names begin with "." are still searched. A folder is
// searched once, however many links lead to it: links back to a folder
// being searched, or between folders, would list the same files again
// under ever longer names.
void List_Files(const std::string& folder, const std::string& pattern, std::vector<std::string>& names,
                Skipped_Files& skipped)
{
    Folder_Walk walk;
    walk.Found = [&](const std::string& path, const Folder_Entry& entry) {
        if (Starts_With(entry.Name, "."))
            return;
        if (entry.Is_Other)
            ++skipped.Not_Files;
        else if (Is_Side_File_Name(entry.Name))
            ++skipped.Side_Files;
        else
            names.push_back(path);
    };
    Walk_Folder(folder, pattern, walk);
    skipped.Folders_Repeated += walk.Repeats;
    for (const Folder_Walk::Failure& failure : walk.Failures) {
        // A pattern's folder that is not there finds nothing: opening the
        // name says so.
        if (failure.Path == (folder.empty() ? Separator : folder) && failure.Why == File::Failure::Not_Found)
            continue;
        skipped.Unlisted.push_back(failure.Path + ": folder can not be listed (" + Failure_Text(failure.Why)
                                   + "); the files in it are not done");
    }
}

} // namespace

Core::Core() = default;

Core::~Core()
{
    // The workers of a run go before the entries they read for; the handlers
    // go with their entries; report files left open by an aborted run are
    // closed here.
    Run_Stop();
    Files.clear();
    // A JSON report cut short still closes its lists: scripts can read the
    // files that were done, and the exit code tells that the run failed.
    Json_Report_Close();
    Tech_Report_File.Close();
    Core_Report_File.Close();
}

std::vector<std::string> Core::Expand_Name(const std::string& name, Skipped_Files* skipped, unsigned jobs,
                                           const std::function<bool(const std::string&)>& keep)
{
    if (!Has_Wildcard(name) && Is_Non_Folder(name)) return {name};

    const std::string pattern = Is_Folder(name) ? name + Separator + "*" : name;
    std::string folder;
    std::string entry_pattern;
    const size_t last = pattern.rfind(Path_Separator);
    if (last != std::string::npos) {
        folder = pattern.substr(0, last);
        entry_pattern = pattern.substr(last + 1);
    } else {
        // A bare pattern is searched in the current folder and yields
        // absolute names.
        const std::string full = Full_Path(pattern);
        const size_t full_last = full.rfind(Path_Separator);
        if (full_last != std::string::npos) folder = full.substr(0, full_last);
        entry_pattern = pattern;
    }

    std::vector<std::string> names;
    Skipped_Files left_out;
    if (!entry_pattern.empty()) List_Files(folder, entry_pattern, names, left_out);
    if (keep) names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return !keep(n); }),
                          names.end());
    Keep_Avi_Files(names, jobs, left_out);
    if (skipped) *skipped = left_out;
    // Nothing found: keep the name, so that opening it reports the problem.
    if (names.empty()) names.push_back(name);
    return names;
}

std::vector<std::string> Core::Expand_Core_Name(const std::string& name)
{
    Skipped_Files skipped;
    std::vector<std::string> names = Expand_Name(name, &skipped);
    for (const std::string& unlisted : skipped.Unlisted)
        if (Unlisted_Told.insert(unlisted).second) Log_Error(unlisted);
    return names;
}

size_t Core::Files_Add(const std::string& name)
{
    Skipped_Files skipped;
    const std::vector<std::string> names = Expand_Name(name, &skipped, Jobs_Of(Config().Jobs));
    const size_t total = skipped.Not_Avi + skipped.Side_Files + skipped.Not_Files;
    if (total > 0)
        Log_Information(name + ": " + Format_Unsigned(total) + " files skipped (" + Format_Unsigned(skipped.Not_Avi)
                        + " not beginning as RIFF AVI files, " + Format_Unsigned(skipped.Side_Files)
                        + " written by korvel next to AVI files"
                        + (skipped.Not_Files ? ", " + Format_Unsigned(skipped.Not_Files) + " pipes, sockets or devices" : "")
                        + ")");
    if (skipped.Folders_Repeated > 0)
        Log_Information(name + ": " + Format_Unsigned(skipped.Folders_Repeated)
                        + " folders reached again through links left out (each folder is searched once)");
    for (const std::string& unlisted : skipped.Unlisted) Log_Error(unlisted);
    // An entry added earlier, by another argument or a core import, keeps its values.
    for (const std::string& expanded : names) Files.try_emplace(expanded);
    return names.size();
}

bool Core::Files_Add_From(const std::string& list)
{
    std::string text;
    if (list == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        File file;
        if (!file.Open(list, File::Mode::Read)) {
            Log_Error("--files-from=: file does not exist");
            return false;
        }
        char block[1 << 16];
        while (const size_t got = file.Read(block, sizeof block)) text.append(block, got);
    }
    // One name per line; a line end made on Windows and empty lines are
    // no part of any name.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) Files_Add(name);
        start = end + 1;
    }
    return true;
}

void Core::Log_Information(const std::string& text)
{
    if (text.empty() || !Config().Keep_Information) return;
    const std::string line = Time_Stamp() + " " + text + "\n";
    Log_Append(Text_Information, nullptr, line);
    Log_Append(Text_All, &All_Spilled, line);
}

void Core::Log_Error(const std::string& text)
{
    if (text.empty()) return;
    const std::string line = Time_Stamp() + " " + text + "\n";
    Log_Append(Text_Errors, &Errors_Spilled, line);
    if (Config().Keep_Information) Log_Append(Text_All, &All_Spilled, line);
    Error_Seen = true;
}

void Core::Log_Warning(const std::string& text)
{
    const bool error_seen = Error_Seen;
    Log_Error("warning: " + text);
    Error_Seen = error_seen;
}

void Core::Log_Append(std::string& log, Spilled_Text* spilled, const std::string& text)
{
    log += text;
    if (Log_Memory_Limit == 0 || log.size() < Log_Memory_Limit) return;
    // A temporary file that cannot be had leaves the log in memory.
    if (spilled)
        spilled->Take(log);
    else
        log.clear();
}

void Core::Write_Errors(std::ostream& out)
{
    Errors_Spilled.Write_To(out);
    out << Text_Errors;
}

void Core::Write_All(std::ostream& out)
{
    All_Spilled.Write_To(out);
    out << Text_All;
}

} // namespace korvel
