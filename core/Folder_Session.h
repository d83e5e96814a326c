// SPDX-License-Identifier: Apache-2.0
// What the local page works on: the AVI files below the folders it was
// started on, each reached only by a name relative to one of them, read,
// checked and saved by the same handler and batch core as on the command
// line, so that the page shows the command line's own messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "handler/Field_Groups.h"
#include "util/File.h"

namespace korvel {

class Riff_Document;

// The state of a file as a text the page keeps and sends back with a save:
// a file changed, replaced or renamed over since then has another one.
std::string Version_Text(const File_Identity& identity);

class Folder_Session {
public:
    struct Root {
        std::string Name;     // as given
        std::string Identity; // of the folder, links followed
    };
    struct Listed {
        size_t Root = 0;
        std::string Relative; // with '/' between the parts, whatever the system
        std::string Path;     // the name the handler opens
    };
    // The state of a file as the page shows it.
    struct View {
        std::string Json;    // the file's object of the JSON report
        std::string Version; // empty when the file could not be opened
    };
    // What a check, a save or a digest run said about one file.
    struct Outcome {
        // "checked", "in place", "rewritten", "nothing to do", "refused".
        std::string Result;
        std::string Errors, Information; // the handler's lines, as the command line prints them
        std::string Md5;                 // "verified", "failed", "no digest", or empty
        View After;
    };
    using Values = std::vector<std::pair<std::string, std::string>>;

    // The folders given that exist, in order; `refused` gets the others.
    Folder_Session(const std::vector<std::string>& folders, std::vector<std::string>& refused);

    const std::vector<Root>& Roots() const { return Folders; }
    // Every AVI file below the folders, found as the command line finds the
    // files of a folder, that stays inside it when its links are followed.
    std::vector<Listed> List() const;
    // The name of a file inside root `root`, or empty with the reason: a
    // relative name only, no ".." part, and nothing that leads out of the
    // folder when every link on the way is followed.
    std::string Reach(size_t root, const std::string& relative, std::string& why) const;

    View Read(const std::string& path) const;
    // The values set on the file as a save would set them, nothing written.
    Outcome Check(const std::string& path, const Values& values) const;
    // Saved only when the file is still as `version` tells and every value
    // was taken.
    Outcome Save(const std::string& path, const Values& values, const std::string& version) const;
    // "generate", "verify" or "embed"; embedding saves under `version`.
    Outcome Digest(const std::string& path, const std::string& mode, const std::string& version) const;
    std::string Trace(const std::string& path) const;

    // Reports over several files, made by the batch core: "csv" (core),
    // "xml" (core), "tech" (technical CSV) or "json".
    std::string Export(const std::vector<std::string>& paths, const std::string& kind) const;
    // A core file's text applied to the files it names, all of which must be
    // inside the folders: with `simulate`, as --simulate, nothing written.
    // The log of the run, as the command line prints it with --verbose.
    std::string Import(const std::string& name, const std::string& text, bool simulate, bool& failed) const;
    // The line that ends a verify run, for counts the page added up.
    static std::string Md5_Summary(uint64_t verified, uint64_t failed, uint64_t without);

    Set_Options Options;

private:
    bool Inside(const std::string& path) const;
    Outcome Refused(Riff_Document& handler, const std::string& path, const std::string& message) const;
    Outcome Finish(Riff_Document& handler, const std::string& path, const std::string& result) const;
    // The file saved with the changes the handler holds.
    Outcome Write(Riff_Document& handler, const std::string& path) const;
    bool Apply(Riff_Document& handler, const std::string& path, const Values& values, Outcome& outcome) const;
    std::vector<Root> Folders;
};

} // namespace korvel
