// SPDX-License-Identifier: Apache-2.0
// The check that no file the run writes (a report file, a side file) is one
// of the files it reads (an AVI file of the batch, a list of names, a core
// file imported, an XML file or side file named for import), another file it
// writes, or a file a save writes next to an AVI file (its journal, its
// temporary file): opening a report file truncates it, so an AVI file named
// as a report would be gone before it was read, and two reports in one file
// interleave. Made before the first byte is written.
#include <map>
#include <set>

#include "core/Core.h"
#include "core/Side_Files.h"
#include "save/Save_Journal.h"
#include "save/Save_Target.h"
#include "util/Text.h"

namespace korvel {

namespace {

// A file the run reads or writes, and how a message says so.
struct Claim {
    std::string Path;
    std::string Use; // ", which is read"
};

// The names (without folder) of the files whose journal or temporary file
// `name` (without folder) would be.
std::vector<std::string> Saved_Under(const std::string& name)
{
    std::vector<std::string> files;
    if (Ends_With(name, Journal_Suffix)) files.push_back(name.substr(0, name.size() - std::string(Journal_Suffix).size()));
    if (Ends_With(name, Temporary_Suffix)) {
        const std::string head = name.substr(0, name.size() - Temporary_Suffix.size());
        files.push_back(head);
        const size_t dot = head.rfind('.');
        if (dot != std::string::npos && Is_Temporary_Name(head.substr(0, dot), name)) files.push_back(head.substr(0, dot));
    }
    return files;
}

} // namespace

bool Core::Outputs_Check()
{
    const Batch_Settings& config = Config();
    // Nothing written, nothing to check: a batch of many files is not
    // examined file by file for nothing.
    bool writes = !config.Out_Tech_File.empty() || !config.Out_Core_File.empty() || !config.Out_Json_File.empty()
                  || !config.Out_Manifest_File.empty() || !config.Out_Frames_File.empty()
                  || !config.Out_Streams_File.empty();
    if (config.*Core_Xml_Side_File.Enabled) writes = true;
    for (const Xml_Document_Use& use : config.Xml_Uses)
        if (use.Out_Side_File) writes = true;
    if (!writes) return true;

    // Identities, not names: "./a.avi", a link to it and a hard link are one
    // file; the first claim of a file is the one a message names.
    std::map<std::string, Claim> claims;
    const std::string read = ", which is read";
    std::map<std::string, std::string> avi_files; // identity, name
    for (const auto& file : Files) {
        const std::string key = Identity_Key(file.first);
        avi_files.emplace(key, file.first);
        claims.emplace(key, Claim{file.first, read});
    }
    for (const std::string& list : config.Files_From)
        if (list != "-") claims.emplace(Identity_Key(list), Claim{list, read});
    for (const std::string& core_file : Imported_Core_Files) claims.emplace(Identity_Key(core_file), Claim{core_file, read});
    // Read again for every AVI file, after the report files were opened.
    for (const Xml_Document_Use& use : config.Xml_Uses)
        if (!use.In_File.empty()) claims.emplace(Identity_Key(use.In_File), Claim{use.In_File, read});
    // A side file read and then written for the same AVI file is no
    // collision: it is read before it is written.
    for (size_t i = 0; i < Xml_Document_Count; ++i) {
        if (!config.Xml_Uses[i].In_Side_File || config.Xml_Uses[i].Out_Side_File) continue;
        for (const auto& file : Files) {
            const std::string path = file.first + Xml_Documents[i].Side_File_Ending;
            claims.emplace(Identity_Key(path), Claim{path, read});
        }
    }

    bool clear = true;
    const auto refuse = [&](const std::string& option, const std::string& output, const Claim& claim) {
        Log_Error(option + ": " + output + " is the same file as " + claim.Path + claim.Use + "; nothing is written");
        clear = false;
    };
    // The journal or temporary file of a save of an AVI file of the run:
    // found by the name it would have next to the file the AVI name leads
    // to, or, for an output that has other names already, by identity.
    const auto saved_file = [&](const std::string& output, Claim& claim) {
        const std::string resolved = Resolved_Path(output);
        const std::string folder = Folder_Of(resolved);
        for (const std::string& file : Saved_Under(Name_Part(resolved))) {
            const std::string avi = Join(folder, file);
            const auto found = avi_files.find(Identity_Key(avi));
            if (found == avi_files.end() || Resolved_Path(found->second) != avi) continue;
            claim = Claim{resolved, ", which a save of " + found->second + " writes"};
            return true;
        }
        if (Identity_Of(output).Links < 2) return false;
        const std::string key = Identity_Key(output);
        for (const auto& avi : avi_files) {
            const std::string journal = Resolved_Path(avi.second) + Journal_Suffix;
            if (Identity_Key(journal) != key) continue;
            claim = Claim{journal, ", which a save of " + avi.second + " writes"};
            return true;
        }
        return false;
    };
    const auto check = [&](const std::string& output, const std::string& option) {
        const std::string key = Identity_Key(output);
        const auto found = claims.find(key);
        if (found != claims.end()) return refuse(option, output, found->second);
        Claim saved;
        if (saved_file(output, saved)) return refuse(option, output, saved);
        claims.emplace(key, Claim{output, ", which " + option + " writes"});
    };
    if (!config.Out_Tech_File.empty()) check(config.Out_Tech_File, "--out-Technical-file");
    if (!config.Out_Core_File.empty()) check(config.Out_Core_File, "--out-Core-CSV=file");
    if (!config.Out_Json_File.empty()) check(config.Out_Json_File, Batch_Settings::Json_File_Option);
    if (!config.Out_Manifest_File.empty()) check(config.Out_Manifest_File, Batch_Settings::Manifest_Option);
    if (!config.Out_Frames_File.empty()) check(config.Out_Frames_File, Batch_Settings::Frames_Option);
    if (!config.Out_Streams_File.empty()) check(config.Out_Streams_File, Batch_Settings::Streams_Option);
    for (const auto& file : Files) {
        if (config.*Core_Xml_Side_File.Enabled)
            check(file.first + Core_Xml_Side_File.Suffix, Core_Xml_Side_File.Option);
        for (size_t i = 0; i < Xml_Document_Count; ++i)
            if (config.Xml_Uses[i].Out_Side_File)
                check(file.first + Xml_Documents[i].Side_File_Ending, Xml_Documents[i].Side_File_Option);
    }
    return clear;
}

} // namespace korvel
