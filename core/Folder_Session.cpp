// SPDX-License-Identifier: Apache-2.0
#include "core/Folder_Session.h"

#include <sstream>

#include "core/Core.h"
#include "handler/Riff_Document.h"
#include "save/Save.h"
#include "save/Save_Target.h"
#include "util/Memory_Source.h"
#include "core/Open_Ahead.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Reach and Import both put the offending name in front of this text. Reach gives it for a
// malformed name, a missing file and a file outside alike, so the answer does not tell the page
// which it was.
const char Not_Inside[] = "is not inside the folders served";
// A value that names a file would have the server read any file the user
// of the page names, inside the folders or not.
const char File_Reference_Refused[] = "a value naming a file (file://) is not taken from the page";

// The parts of a relative name, '/' or the system's separator between them;
// empty when one of them would leave the folder or is no name at all.
std::vector<std::string> Relative_Parts(const std::string& relative)
{
    std::vector<std::string> parts;
    std::string part;
    const auto take = [&] {
        // An empty part comes from a leading, doubled or trailing separator. "a/b.avi" gives {"a",
        // "b.avi"}, while "/a", "a//b", "a/" and "a/../b" all give nothing.
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        part.clear();
        return true;
    };
    for (const char c : relative) {
        if (c == '\0' || c == ':') return {}; // a Windows drive or stream
        // Splitting at the foreign separator as well makes a ".." written between such separators
        // a part of its own, which take() then turns down.
        if (c == '/' || c == Path_Separator || c == Foreign_Path_Separator) {
            if (!take()) return {};
        } else {
            part += c;
        }
    }
    // The last part has no separator after it, so it is taken here. This is also where an empty
    // name and a trailing separator are caught.
    if (!take()) return {};
    return parts;
}

} // namespace

// The text is made to be compared whole, not parsed. Device 1, node 2, size 3, modified at 4 s 5
// ns and changed at 6 s 7 ns give "1-2-3-4.5-6.7"; the nanoseconds are not padded, so ".5" means
// five of them.
std::string Version_Text(const File_Identity& identity)
{
    if (!identity.Known) return {};
    return Format_Unsigned(identity.Device) + "-" + Format_Unsigned(identity.Node) + "-"
           + Format_Unsigned(identity.Size) + "-" + std::to_string(identity.Modified_Seconds) + "."
           + std::to_string(identity.Modified_Nanoseconds) + "-" + std::to_string(identity.Changed_Seconds) + "."
           + std::to_string(identity.Changed_Nanoseconds);
}

// Identities are taken once, here, and Inside compares against them from then on. Root numbers
// count the folders kept, not those given: with {"a", "missing", "b"}, "b" is root 1. `refused` is
// appended to, not cleared.
Folder_Session::Folder_Session(const std::vector<std::string>& folders, std::vector<std::string>& refused)
{
    for (const std::string& name : folders) {
        std::string identity = Is_Folder(name) ? Folder_Identity(name) : std::string();
        if (identity.empty())
            refused.push_back(name);
        else
            Folders.push_back({name, std::move(identity)});
    }
}

// Resolves the links of the path first, then climbs from the folder that holds it until an
// identity matches a root. For the root /srv/films and the file /srv/films/a/b.avi it looks at
// /srv/films/a, then at /srv/films, and stops there.
bool Folder_Session::Inside(const std::string& path) const
{
    // Compared by identity, not by name: a folder has several names (links,
    // letter case on some systems), but one identity.
    std::string folder = Folder_Of(Resolved_Path(path));
    for (;;) {
        // An empty name stands for the top of the file system here. A folder whose identity cannot
        // be had matches no root, and the climb goes on above it.
        const std::string identity = Folder_Identity(folder.empty() ? std::string(1, Path_Separator) : folder);
        for (const Root& root : Folders)
            if (!identity.empty() && identity == root.Identity) return true;
        // A parent equal to the folder itself has to end the climb, or the loop would never
        // finish.
        const std::string up = Folder_Of(folder);
        if (up.empty() || up == folder) return false;
        folder = up;
    }
}

// Roots are searched one after another and nothing is merged, so a file found below two
// overlapping roots is listed under each, with a different relative name.
std::vector<Folder_Session::Listed> Folder_Session::List() const
{
    std::vector<Listed> listed;
    for (size_t root = 0; root < Folders.size(); ++root) {
        const std::string head = Folders[root].Name + Path_Separator;
        // A file that a link leads out to is not even looked at.
        const auto inside = [&](const std::string& name) {
            return Starts_With(name, head) && Is_Regular_File(name) && Inside(name);
        };
        for (std::string& name : Core::Expand_Name(Folders[root].Name, nullptr, Jobs_Of(0), inside)) {
            // Tested again on the names that come back: the substr below relies on the name
            // starting with `head`.
            if (!inside(name)) continue;
            std::string relative = name.substr(head.size());
            // Relative_Parts splits at '/', so the page can send this name back to Reach as it
            // stands.
            for (char& c : relative)
                if (c == Path_Separator) c = '/';
            listed.push_back({root, std::move(relative), std::move(name)});
        }
    }
    return listed;
}

// Checks run from cheap to costly: the root number, the spelling of the name, then the file on
// disk. `why` is set only on failure, so callers go by the empty result.
std::string Folder_Session::Reach(size_t root, const std::string& relative, std::string& why) const
{
    if (root >= Folders.size()) {
        why = "no such folder";
        return {};
    }
    const std::vector<std::string> parts = Relative_Parts(relative);
    if (parts.empty()) {
        why = relative + " " + Not_Inside;
        return {};
    }
    std::string path = Folders[root].Name;
    for (const std::string& part : parts) path += Path_Separator + part;
    // The spelling alone is not enough: a link below the root may still lead elsewhere, and Inside
    // follows it.
    if (!Is_Regular_File(path) || !Inside(path)) {
        why = relative + " " + Not_Inside;
        return {};
    }
    return path;
}

// Opens the file anew, so the view shows what is on disk, and its JSON and version come from the
// same opening. The result of Open is not tested because a file that fails still gets its object,
// with the version left empty.
Folder_Session::View Folder_Session::Read(const std::string& path) const
{
    Riff_Document handler;
    handler.Open(path);
    const Core reporter;
    View view;
    view.Json = reporter.Json_File_Object(handler);
    if (handler.Chunks) view.Version = Version_Text(handler.Chunks->Global().Identity);
    return view;
}

// An empty message means that the handler already holds the reason. Otherwise the message is added
// to the handler as an error, so that Finish collects it with the rest.
Folder_Session::Outcome Folder_Session::Refused(Riff_Document& handler, const std::string& path,
                                                const std::string& message) const
{
    if (!message.empty()) handler.Error(message);
    return Finish(handler, path, "refused");
}

Folder_Session::Outcome Folder_Session::Finish(Riff_Document& handler, const std::string& path,
                                               const std::string& result) const
{
    Outcome outcome;
    outcome.Result = result;
    const Message_List said = handler.Take_Messages();
    outcome.Errors = Lines_Of(said, Severity::Error);
    outcome.Information = Lines_Of(said, Severity::Information);
    switch (handler.Md5_Outcome) {
    case Riff_Document::Md5_Result::Verified: outcome.Md5 = "verified"; break;
    case Riff_Document::Md5_Result::Failed: outcome.Md5 = "failed"; break;
    case Riff_Document::Md5_Result::No_Digest: outcome.Md5 = "no digest"; break;
    case Riff_Document::Md5_Result::Not_Run: break;
    }
    // Read from disk, not from the handler: after a check the page sees the file unchanged, and
    // after a save it gets the version to send with the next one.
    outcome.After = Read(path);
    return outcome;
}

// `outcome` is filled only when this returns false. Values set before a refusal stay in the
// handler, which does no harm as the callers then return without saving.
bool Folder_Session::Apply(Riff_Document& handler, const std::string& path, const Values& values,
                           Outcome& outcome) const
{
    for (const auto& [field, value] : values) {
        if (Riff_Document::Is_File_Reference(value)) {
            outcome = Refused(handler, path, Riff_Document::Field_Canonical(field) + ": " + File_Reference_Refused);
            return false;
        }
        handler.Set(field, value, Options);
    }
    // Looked at after the loop, so that one answer carries the messages for all the values.
    if (!Has_Error(handler.Messages())) return true;
    outcome = Refused(handler, path, std::string());
    return false;
}

Folder_Session::Outcome Folder_Session::Check(const std::string& path, const Values& values) const
{
    Riff_Document handler;
    Outcome outcome;
    if (!handler.Open(path) || !handler.Chunks) return Refused(handler, path, std::string());
    // Only what setting the values says: the opening's messages are in the row already.
    handler.Take_Messages();
    if (!Apply(handler, path, values, outcome)) return outcome;
    return Finish(handler, path, "checked");
}

Folder_Session::Outcome Folder_Session::Save(const std::string& path, const Values& values,
                                             const std::string& version) const
{
    Riff_Document handler;
    Outcome outcome;
    if (!handler.Open(path) || !handler.Chunks) return Refused(handler, path, std::string());
    // The save checks the file against what this opening found; this
    // opening must have found what the page read.
    if (Version_Text(handler.Chunks->Global().Identity) != version) return Refused(handler, path, Text_Changed);
    if (!Apply(handler, path, values, outcome)) return outcome;
    return Write(handler, path);
}

// Shared by Save and the embed mode of Digest, both of which compare the version before coming
// here.
Folder_Session::Outcome Folder_Session::Write(Riff_Document& handler, const std::string& path) const
{
    if (!handler.Is_Changed()) return Finish(handler, path, "nothing to do");
    // The plan is asked for before the save, while the changes are still pending. It only words
    // the result: if planning throws, a save that succeeds is reported as "rewritten".
    bool in_place = false;
    try {
        in_place = Plan_Save(*handler.Chunks).In_Place;
    } catch (const std::exception&) {
        // The save itself meets the same problem and says it.
    }
    if (!handler.Save()) return Finish(handler, path, "refused");
    return Finish(handler, path, in_place ? "in place" : "rewritten");
}

Folder_Session::Outcome Folder_Session::Digest(const std::string& path, const std::string& mode,
                                               const std::string& version) const
{
    Riff_Document handler;
    // These must be set before Open, as the digests are computed during the opening.
    handler.Settings.Md5_Generate = true;
    handler.Settings.Md5_Verify = mode == "verify";
    handler.Settings.Md5_Embed = mode == "embed";
    if (!handler.Open(path) || !handler.Chunks) return Refused(handler, path, std::string());
    // Nothing is written in these modes, so `version` is not compared.
    if (mode != "embed") {
        // The digests just computed are in this handler only: a new reading
        // would not compute them.
        Outcome outcome = Finish(handler, path, "checked");
        const Core reporter;
        outcome.After.Json = reporter.Json_File_Object(handler);
        return outcome;
    }
    if (Version_Text(handler.Chunks->Global().Identity) != version) return Refused(handler, path, Text_Changed);
    return Write(handler, path);
}

std::string Folder_Session::Trace(const std::string& path) const
{
    Riff_Document handler;
    handler.Open(path);
    return handler.Trace_Text();
}

std::string Folder_Session::Export(const std::vector<std::string>& paths, const std::string& kind) const
{
    Core core;
    Batch_Settings& settings = core.Setup();
    settings.Simulate = true;
    settings.Keep_Information = false;
    settings.Final_Run = true;
    settings.Continue_Errors = true;
    settings.Out_Core = kind == "csv" || kind == "xml";
    settings.Out_Tech = kind == "tech";
    settings.Out_Json = kind == "json";
    // Not Files_Add: a name holding "*" or "?" is one file here, no pattern.
    for (const std::string& path : paths) core.Files.try_emplace(path);
    core.Run();
    // Must come before the test of Out_Core below, which is set for "xml" too and would give CSV.
    if (kind == "xml") return core.Output_Core_Xml();
    if (!core.Config().Out_Core && !core.Config().Out_Tech) return core.Output_Json();
    std::ostringstream text;
    if (core.Config().Out_Core)
        core.Output_Core(text);
    else
        core.Output_Technical(text);
    return text.str();
}

std::string Folder_Session::Import(const std::string& name, const std::string& text, bool simulate,
                                   bool& failed) const
{
    Core core;
    Batch_Settings& settings = core.Setup();
    settings.Simulate = simulate;
    settings.Options = Options;
    settings.Continue_Errors = true;
    // Stays true on every way out except a run that ends without an error.
    failed = true;
    Memory_Source source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // No file is opened before every name is known to be inside the folders.
    settings.Import_Opens_Files = false;
    std::ostringstream log;
    if (core.In_Core_Import(name, source) >= 0 && !core.Error_Seen) {
        // Refusals are gathered over all files before anything runs, so a single one stops the
        // whole import and the page sees them all at once.
        std::string refused;
        for (const auto& [file, entry] : core.Files) {
            if (!Inside(file)) refused += file + ": " + Not_Inside + "\n";
            for (const Stored_Values::Item& item : entry.Field_Values.Items())
                if (Riff_Document::Is_File_Reference(std::string(item.Value)))
                    refused += file + ": " + Riff_Document::Field_Canonical(std::string(item.Field)) + ": "
                               + File_Reference_Refused + "\n";
        }
        if (!refused.empty()) return refused;
        settings.Final_Run = true;
        core.Run();
        failed = core.Error_Seen;
    }
    core.Write_All(log);
    return log.str();
}

// Nothing is run: the core only carries the counts, so that the line is worded as at the end of a
// batch.
std::string Folder_Session::Md5_Summary(uint64_t verified, uint64_t failed, uint64_t without)
{
    Core core;
    core.Md5_Verified = verified;
    core.Md5_Failed = failed;
    core.Md5_Without_Digest = without;
    return core.Md5_Summary();
}

} // namespace korvel
