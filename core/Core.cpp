#include "core/Core.h"

#include <algorithm>

#include "util/Text.h"

namespace korvel {

namespace {

const std::string Separator(1, Path_Separator);

// Every file below `folder` whose entry name matches `pattern`; folders that
// match are searched in full. Files whose names begin with "." are left out,
// but folders whose names begin with "." are still searched. A link back to a
// folder that is being searched already is not followed: it would list the
// same files again under ever longer names until the system refuses the path.
void List_Files(const std::string& folder, const std::string& pattern, std::vector<std::string>& names,
                std::vector<std::string>& searched)
{
    // An empty folder part stands for the root folder ("/x*").
    const std::string listed = folder.empty() ? Separator : folder;
    const std::string identity = Folder_Identity(listed);
    if (!identity.empty()) {
        if (std::find(searched.begin(), searched.end(), identity) != searched.end()) return;
        searched.push_back(identity);
    }
    for (const Folder_Entry& entry : List_Folder(listed, pattern)) {
        const std::string path = folder + Separator + entry.Name;
        if (entry.Is_Folder)
            List_Files(path, "*", names, searched);
        else if (!Starts_With(entry.Name, "."))
            names.push_back(path);
    }
    if (!identity.empty()) searched.pop_back();
}

} // namespace

Core::~Core()
{
    // The handlers go with their entries; report files left open by an
    // aborted run are closed here.
    Files.clear();
    // A JSON report cut short still closes its lists: scripts can read the
    // files that were done, and the exit code tells that the run failed.
    Json_Report_Close();
    Tech_Report_File.Close();
    Core_Report_File.Close();
}

std::vector<std::string> Core::Expand_Name(const std::string& name)
{
    if (!Has_Wildcard(name) && Exists(name) && !Is_Folder(name)) return {name};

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
    std::vector<std::string> searched;
    if (!entry_pattern.empty()) List_Files(folder, entry_pattern, names, searched);
    // Nothing found: keep the name, so that opening it reports the problem.
    if (names.empty()) names.push_back(name);
    return names;
}

size_t Core::Files_Add(const std::string& name)
{
    const std::vector<std::string> names = Expand_Name(name);
    // An entry added earlier, by another argument or a core import, keeps its values.
    for (const std::string& expanded : names) Files.try_emplace(expanded);
    return names.size();
}

void Core::Log_Information(const std::string& text)
{
    if (text.empty()) return;
    const std::string line = Time_Stamp() + " " + text + "\n";
    Text_Information += line;
    Text_All += line;
}

void Core::Log_Error(const std::string& text)
{
    if (text.empty()) return;
    const std::string line = Time_Stamp() + " " + text + "\n";
    Text_Errors += line;
    Text_All += line;
    Error_Seen = true;
}

} // namespace korvel
