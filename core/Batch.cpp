// SPDX-License-Identifier: Apache-2.0
#include <set>

#include "core/Batch_Run.h"
#include "core/Core.h"
#include "core/Side_Files.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Whether the run's settings change anything in the files, saved or simulated.
bool Has_Changes(const Core& core)
{
    const Batch_Settings& settings = core.Config();
    if (settings.Settings.Md5_Embed || settings.In_Core_Remove || !settings.Field_Values.empty()) return true;
    for (const Xml_Document_Use& use : settings.Xml_Uses)
        if (use.Changes()) return true;
    for (const auto& file : core.Files)
        if (!file.second.Field_Values.Empty()) return true;
    return false;
}

// Whether a run with these settings may write into its AVI files: then a
// file with two names must not be read under its second name before the
// save under its first one.
bool May_Change_Files(const Core& core)
{
    return core.Config().Final_Run && !core.Config().Simulate && Has_Changes(core);
}

// Whether the run writes files next to the AVI files, which an entry may
// name: such an entry is read only when its turn comes.
bool Writes_Side_Files(const Core& core)
{
    if (!core.Config().Final_Run) return false;
    if (core.Config().Out_Core_Xml) return true;
    for (const Xml_Document_Use& use : core.Config().Xml_Uses)
        if (use.Out_Side_File) return true;
    return false;
}

// Whether the jobs that read the files of this run may also make their
// reports and save them (which then has nothing to do): the final run, when
// it changes nothing and writes nothing next to the files. What is left to
// the run itself is then only putting texts in their places.
bool Jobs_Make_Reports(const Core& core)
{
    return core.Config().Final_Run && !Has_Changes(core) && !Writes_Side_Files(core);
}

// Whether the jobs that read the files of this run may also change and save
// them: a run that changes files and writes nothing next to them, and that
// no earlier error stops at its first file.
bool Jobs_Save(const Core& core)
{
    return May_Change_Files(core) && !Writes_Side_Files(core) && (core.Config().Continue_Errors || !core.Error_Seen);
}

// The reports of a freshly opened file and what saving it says, made by the
// job that opened it; the chunk tree goes with it. Not for a file that
// turned out to have changes after all: the run saves that one itself.
void Make_Reports(const Core& core, Opened_File& opened)
{
    Riff_Document& handler = *opened.Handler;
    if (handler.Is_Changed()) return;
    auto made = std::make_unique<Made_Reports>();
    // Only the lines some report of this run prints: making them is much of
    // the work with a small file.
    const Batch_Settings& settings = core.Config();
    if (settings.Out_Tech || !settings.Out_Tech_File.empty()) made->Tech_Line = handler.Tech_File_Line();
    if (settings.Out_Core || !settings.Out_Core_File.empty() || settings.Out_Core_Xml) made->Core_Line = handler.Core_File_Line();
    if (settings.Out_Trace) made->Trace_Text = handler.Trace_Text();
    if (settings.Out_Json || !settings.Out_Json_File.empty()) made->Json_Object = core.Json_File_Object(handler);
    // The run collects the opening's messages first.
    made->Opening = handler.Take_Messages();
    if (!core.Config().Simulate) {
        handler.Save();
        made->Saving = handler.Take_Messages();
    }
    made->Saved = !core.Config().Simulate;
    handler.Chunks.reset();
    opened.Made = std::move(made);
}

// The handler counts its reads into the run's counter during this opening
// only: its save opens the file again, after the run and its counter may be
// gone.
Opened_File Open_File(const Core& core, const std::string& name, std::atomic<uint64_t>* meter, bool make_reports)
{
    Opened_File opened;
    opened.Handler = std::make_unique<Riff_Document>();
    opened.Handler->Settings = core.Config().Settings;
    opened.Handler->Expected_Frames = core.Config().Expected_Frames.get();
    opened.Handler->Frame_Lines = !core.Config().Out_Frames_File.empty();
    opened.Handler->Expected_Streams = core.Config().Expected_Streams.get();
    opened.Handler->Read_Meter = meter;
    opened.Result = opened.Handler->Open(name);
    opened.Handler->Read_Meter = nullptr;
    if (make_reports) Make_Reports(core, opened);
    return opened;
}

// A file opened and changed by a job, the same steps as the run takes with
// it alone (Core::Run_Step), what each says kept for the run to collect; a
// file whose handler an earlier run kept is taken from the entry instead.
// `clean`: neither said an error.
Opened_File Open_And_Apply(const Core& core, File_Entry& entry, const std::string& name, Batch_Run& run,
                           bool& clean)
{
    // A kept handler has its values applied, and said, by the earlier run.
    const bool kept = entry.Handler_In_Job;
    Opened_File opened;
    if (kept) {
        opened.Handler = std::move(entry.Handler);
        opened.Result = true;
    } else {
        opened = Open_File(core, name, &run.Bytes_Read, false);
    }
    if (!opened.Handler) return opened;
    auto made = std::make_unique<Made_Reports>();
    made->Applied = true;
    Riff_Document& handler = *opened.Handler;
    if (!kept && entry.Released) {
        // As Core::Entry_Reopen does: the earlier run said all there was to say.
        core.Changes_Apply(name, entry, handler, {});
        handler.Take_Messages();
    } else if (!kept) {
        made->Opening = handler.Take_Messages();
        core.Values_Merge(entry);
    }
    clean = !Has_Error(made->Opening);
    core.Changes_Apply(name, entry, handler, [&](Message_List said) {
        clean = clean && !Has_Error(said);
        made->Applying.push_back(std::move(said));
    });
    opened.Made = std::move(made);
    return opened;
}

// A file opened (or taken as an earlier run kept it) and changed by a job
// for the final run, the handler going with it. The core line is made here,
// off the run's thread (a save leaves the values as they are); the technical
// and JSON lines tell the file as saved (its size, its digest), and the run
// makes them from the handler after the save.
Opened_File Open_And_Apply_For_Reports(const Core& core, File_Entry& entry, const std::string& name, Batch_Run& run,
                                       bool& clean)
{
    Opened_File opened = Open_And_Apply(core, entry, name, run, clean);
    if (!opened.Handler) return opened;
    if (!core.Config().Out_Core_File.empty()) opened.Made->Core_Line = opened.Handler->Core_File_Line();
    opened.Made->Chunks_Kept = true;
    return opened;
}

// A file opened (or taken as an earlier run kept it), changed and saved by a
// job. With a gate the save waits for it; a file the gate holds back is left
// changed and unsaved, for the run to save if it gets there.
Opened_File Open_And_Save(const Core& core, File_Entry& entry, const std::string& name, size_t index,
                          Batch_Run& run)
{
    bool clean = true;
    Opened_File opened = Open_And_Apply_For_Reports(core, entry, name, run, clean);
    if (!opened.Handler) return opened;
    Riff_Document& handler = *opened.Handler;
    Made_Reports& made = *opened.Made;
    if (run.Gate) {
        run.Gate->Settle(index, clean);
        if (!clean || !run.Gate->Wait(index)) return opened;
    }
    handler.Take_Messages();
    handler.Save_Progress = &run.Saving;
    handler.Save_Leftovers = &run.Leftovers;
    handler.Save();
    handler.Save_Progress = nullptr;
    handler.Save_Leftovers = nullptr;
    made.Saving = handler.Take_Messages();
    made.Saved = true;
    if (run.Gate && Has_Error(made.Saving)) run.Gate->Fail(index);
    return opened;
}

// Files each job may have opened ahead of the run. A job that is slow with
// one file (a large one, or one whose thread the system let wait) holds up
// the run, and with a small window every other job with it. A file waiting
// with its chunk tree costs its memory; one whose job made its reports costs
// only their texts.
constexpr size_t Files_Ahead_Per_Job = 16;
constexpr size_t Files_Ahead_Per_Job_With_Reports = 128;

const char File_Url[] = "file://";

// What the handlers that the last core import's run keeps for the batch run
// may hold, about: the files of a small collection (some thousand small
// files) are then each read once before the save, those of a large one
// beyond them twice, and the import's peak memory grows by this at most.
constexpr uint64_t Kept_Handlers_Budget = uint64_t(32) << 20;

} // namespace

bool Core::Run()
{
    try {
        if (!Run_Begin()) return false;
        while (!Run_Step().Done) {
        }
    } catch (const Run_Abort&) {
        // The report files stay open until the Core goes.
        Run_Stop();
        if (Config().Final_Run) Json_Report_Rest();
        return false;
    }
    return Run_End() != 0;
}

bool Core::Run_Begin()
{
    Run_Stop();
    if (Config().Final_Run) {
        if (!Outputs_Check()) return false;
        Outputs_Open();
    }
    Files_Done = 0;
    Files_Total = Files.size();
    Verify_Run = Md5_Verify_Only();
    // A JSON report file that could not be made is no document to complete.
    Go_On_After_Errors =
        Verify_Run || (Config().Final_Run && (Config().Out_Json || Json_Report_File.Is_Open()) && !Has_Changes(*this));
    Files_Current = Files.begin();
    Files_Position = 0;
    if (Files.empty()) return false;

    Running = std::make_unique<Batch_Run>();
    Batch_Run& run = *Running;
    run.Files_Total = Files_Total;

    const unsigned jobs = Jobs_Of(Config().Jobs);
    const bool changes = May_Change_Files(*this);
    const bool side_files = Writes_Side_Files(*this);
    const bool hashing = Config().Settings.Reads_Everything() && Config().Progress_Output;
    // With one job the run does every step itself.
    const bool jobs_save = Jobs_Save(*this) && jobs > 1 && Files.size() > 1;
    std::set<std::string> identities;
    std::vector<Open_Ahead::Item> items;
    std::vector<File_Entry*> entries;
    items.reserve(Files.size());
    entries.reserve(Files.size());
    Kept_Memory = 0;
    for (auto& [name, entry] : Files) {
        // A file opened by an earlier run (a core import's) is not opened
        // again; one that such a run released is, by a job unless the run
        // writes files next to the AVI files. When the jobs save, a job
        // saves either, from the handler kept or opened again.
        bool in_order = !jobs_save && (entry.Handler != nullptr || (entry.Released && side_files));
        if (changes && !identities.insert(Identity_Key(name)).second) {
            // Another name of a file the run may save under an earlier one:
            // read when its turn comes, after that save, and not from what an
            // earlier run read before it.
            in_order = true;
            if (entry.Handler) {
                entry.Handler.reset();
                entry.Released = true;
            }
        }
        if (!in_order && side_files) in_order = Is_Side_File_Name(name);
        entry.Handler_In_Job = !in_order && entry.Handler != nullptr;
        items.push_back({&name, in_order});
        entries.push_back(&entry);
        if (hashing) {
            const uint64_t size = Entry_Size(name);
            if (size != Unknown) run.Bytes_Total += size;
        }
    }
    const bool make_reports = Jobs_Make_Reports(*this);
    // A run that stops at the first error lets a job save only what the run
    // alone would have saved, but for the saves under way when the error
    // came, at most one a job.
    if (jobs_save && !Config().Continue_Errors) run.Gate = std::make_unique<Save_Gate>(items.size(), jobs);
    // The workers see only the settings, which nothing changes while the run
    // lasts, the counters, and the entry of the file each one opens, which the
    // run does not touch before it takes the file.
    const size_t ahead = make_reports ? Files_Ahead_Per_Job_With_Reports : Files_Ahead_Per_Job;
    run.Ahead = std::make_unique<Open_Ahead>(
        std::move(items), jobs, ahead,
        [this, &run, make_reports, jobs_save, entries = std::move(entries)](const std::string& name, size_t index) {
            if (jobs_save) return Open_And_Save(*this, *entries[index], name, index, run);
            // A core import's run applies the values of a file it opens
            // first, and the final run those of a file an earlier one
            // released: done by the run, that would be most of its own work.
            bool clean = true;
            if (!Config().Final_Run && !entries[index]->Handler)
                return Open_And_Apply(*this, *entries[index], name, run, clean);
            if (entries[index]->Released)
                return Open_And_Apply_For_Reports(*this, *entries[index], name, run, clean);
            return Open_File(*this, name, &run.Bytes_Read, make_reports);
        });
    if (run.Ahead->Started() < run.Ahead->Wanted())
        Log_Information(Format_Unsigned(run.Ahead->Started()) + " of " + Format_Unsigned(run.Ahead->Wanted())
                        + " jobs started: the system allows this process no more threads");
    if (Config().Progress_Output && Config().Final_Run)
        run.Display = std::make_unique<Progress>(*Config().Progress_Output, [&run] {
            Progress_Counts counts;
            counts.Files_Done = run.Files_Done;
            counts.Files_Total = run.Files_Total;
            counts.Bytes_Done = run.Bytes_Read;
            counts.Bytes_Total = run.Bytes_Total;
            const Progress_Counts saving = run.Saving.Sample();
            counts.Save_Done = saving.Save_Done;
            counts.Save_Total = saving.Save_Total;
            counts.Save_Seconds = saving.Save_Seconds;
            return counts;
        });
    return true;
}

void Core::Run_Stop()
{
    // The display goes first: it reads the counters. Jobs waiting to save
    // stop waiting, unsaved.
    if (Running) Running->Display.reset();
    if (Running && Running->Gate) Running->Gate->Stop();
    Running.reset();
}

Core::Run_Progress Core::Run_Step()
{
    if (Files_Current == Files.end()) return {true, 1.0f};
    const std::string& name = Files_Current->first;
    File_Entry& entry = Files_Current->second;

    // A file opened by an earlier run (a core import's) is not opened again;
    // one that such a run released is opened again as that run left it (by
    // a job, when the jobs save). A job that saved a kept one gives it back.
    // (The entry is the job's until it is taken: its handler is not looked at
    // before.)
    if (entry.Handler_In_Job || (!entry.Handler && entry.Released)) {
        Opened_File opened;
        if (Running && Running->Ahead) opened = Running->Ahead->Take(Files_Position);
        entry.Handler_In_Job = false;
        if (opened.Handler) {
            entry.Handler = std::move(opened.Handler);
            entry.Made = std::move(opened.Made);
            entry.Released = false;
        } else if (entry.Released) {
            Entry_Reopen(name, entry);
        }
    }
    const bool first_visit = !entry.Handler;
    if (first_visit) {
        Opened_File opened;
        if (Running && Running->Ahead) opened = Running->Ahead->Take(Files_Position);
        if (!opened.Handler) opened = Open_File(*this, name, Running ? &Running->Bytes_Read : nullptr, false);
        entry.Handler = std::move(opened.Handler);
        entry.Made = std::move(opened.Made);
        if (entry.Made) Messages_Collect(entry.Made->Opening);
        if (!entry.Made || !entry.Made->Applied) Values_Merge(entry);

        if (!opened.Result) {
            Messages_Collect(entry);
            if (!Config().Continue_Errors && Error_Seen && !Go_On_After_Errors) throw Run_Abort();
        }
        Messages_Collect(entry);
        Log_Information(name + ": Is open");
    }
    if (entry.Made && entry.Made->Applied) {
        for (const Message_List& said : entry.Made->Applying) Messages_Collect(said);
    } else {
        Entry_Apply(name, entry, true);
    }

    // A run that only verifies goes on after a failure: every file is checked.
    if (!Config().Continue_Errors && Error_Seen && !Go_On_After_Errors) {
        if (Config().Final_Run) Md5_Count(entry);
        throw Run_Abort();
    }

    Save_Gate* const gate = Running ? Running->Gate.get() : nullptr;
    if (gate) gate->Settle(Files_Position, true);
    if (Config().Final_Run) {
        File_Finish(name, entry);
        Md5_Count(entry);
    }
    if (gate) {
        if (Error_Seen)
            gate->Fail(Files_Position);
        else
            gate->Finish(Files_Position);
    }
    if (first_visit) Messages_Collect(entry);
    // What a job said is collected; a later import's run applies its own.
    if (!Config().Final_Run) entry.Made.reset();
    if (Config().Final_Run) {
        Entry_Release(entry);
    } else if (Config().Release_After_Run && first_visit) {
        // Kept, the batch run need not read the file again.
        const uint64_t held = entry.Handler && entry.Handler->IsParsed ? entry.Handler->Memory_Held() : Kept_Handlers_Budget;
        if (held < Kept_Handlers_Budget - Kept_Memory) {
            Kept_Memory += held;
        } else {
            entry.Handler.reset();
            entry.Released = true;
        }
    }

    ++Files_Current;
    ++Files_Position;
    ++Files_Done;
    if (Running) ++Running->Files_Done;
    if (Files_Total == 0) return {true, 1.0f};
    return {Files_Current == Files.end(), static_cast<float>(Files_Done) / static_cast<float>(Files_Total)};
}

void Core::Entry_Apply(const std::string& name, File_Entry& entry, bool collect)
{
    const std::function<void(Message_List)> collector = [this](const Message_List& said) { Messages_Collect(said); };
    Changes_Apply(name, entry, *entry.Handler, collect ? collector : std::function<void(Message_List)>());
}

void Core::Changes_Apply(const std::string& name, File_Entry& entry, Riff_Document& handler,
                         const std::function<void(Message_List)>& collect) const
{
    if (!entry.Field_Values.Empty()) {
        // A core import's run applied them already; again, they would only
        // repeat its messages. Rebuilding a released file's state (nothing
        // collected) needs them all again.
        for (const Stored_Values::Item& item : entry.Field_Values.Items()) {
            if (entry.Values_Applied && collect) break;
            const std::string field(item.Field);
            handler.Set(field, std::string(item.Value), Config().Options);
            if (!collect) continue;
            Message_List said = handler.Take_Messages();
            const std::string origin = Origin_Text(item.Origin);
            if (!origin.empty() && Has_Error(said))
                said.push_back({Severity::Error, name + ": " + Riff_Document::Field_Canonical(field) + " from " + origin});
            collect(std::move(said));
        }
        entry.Values_Applied = true;
    } else if (Config().In_Core_Remove) {
        handler.Remove("core");
        if (collect) collect(handler.Take_Messages());
    }

    for (size_t i = 0; i < Xml_Document_Count; ++i) {
        const Xml_Document& xml = Xml_Documents[i];
        const Xml_Document_Use& use = Config().Xml_Uses[i];
        if (!use.In_File.empty())
            handler.Set(xml.Field, File_Url + use.In_File, Config().Options);
        else if (use.In_Side_File)
            handler.Set(xml.Field, File_Url + name + xml.Side_File_Ending, Config().Options);
        else if (use.Remove)
            handler.Remove(xml.Field);
        if (collect) collect(handler.Take_Messages());
    }
}

void Core::Entry_Reopen(const std::string& name, File_Entry& entry)
{
    // The earlier run said all there was to say about the opening and the
    // changes; done again, they only rebuild the state it left.
    entry.Handler = Open_File(*this, name, Running ? &Running->Bytes_Read : nullptr, false).Handler;
    Entry_Apply(name, entry, false);
    Messages_Clear(entry);
    entry.Released = false;
}

size_t Core::Run_End()
{
    Run_Stop();
    if (Files.empty()) return 0;
    if (Config().Final_Run) Outputs_Close();
    return Files.size();
}

void Core::Values_Merge(File_Entry& entry) const
{
    // A value that a core import stored for this file wins over the
    // command line's.
    for (const auto& [field, value] : Config().Field_Values) entry.Field_Values.Add(To_Lower(field), value);
}

void Core::Entry_Release(File_Entry& entry)
{
    if (!entry.Handler) return;
    // Only what a report printed after the run shows is kept: a batch of
    // many files keeps little of each.
    if (Config().Out_Tech || Config().Out_Core || Config().Out_Trace || Config().Out_Json) {
        auto kept = std::make_unique<File_Entry::Kept_Reports>();
        if (entry.Made && !entry.Made->Chunks_Kept) {
            // A job that changed the file made no technical or JSON text.
            if (Config().Out_Tech)
                kept->Tech_Line = entry.Made->Tech_Line.empty() ? entry.Handler->Tech_File_Line()
                                                                : std::move(entry.Made->Tech_Line);
            if (Config().Out_Core) kept->Core_Line = std::move(entry.Made->Core_Line);
            if (Config().Out_Trace) kept->Trace_Text = std::move(entry.Made->Trace_Text);
            if (Config().Out_Json)
                kept->Json_Object = entry.Made->Json_Object.empty() ? Json_File_Object(*entry.Handler)
                                                                    : std::move(entry.Made->Json_Object);
        } else {
            if (Config().Out_Tech) kept->Tech_Line = entry.Handler->Tech_File_Line();
            if (Config().Out_Core) kept->Core_Line = entry.Handler->Core_File_Line();
            if (Config().Out_Trace) kept->Trace_Text = entry.Handler->Trace_Text();
            if (Config().Out_Json) kept->Json_Object = Json_File_Object(*entry.Handler);
        }
        entry.Kept = std::move(kept);
    }
    entry.Made.reset();
    entry.Finished = true;
    entry.Handler.reset();
}

void Core::File_Finish(const std::string& name, File_Entry& entry)
{
    if (Core_Report_File.Is_Open() || Config().Out_Core_Xml) Output_Core_Line(entry);
    for (size_t i = 0; i < Xml_Document_Count; ++i)
        if (Config().Xml_Uses[i].Out_Side_File) Output_Xml_File(entry, Xml_Documents[i].Field);

    if (!Config().Simulate) {
        Messages_Clear(entry);
        if (entry.Made && entry.Made->Saved) {
            Messages_Collect(entry.Made->Saving);
        } else {
            entry.Handler->Save_Progress = Running ? &Running->Saving : nullptr;
            entry.Handler->Save_Leftovers = Running ? &Running->Leftovers : nullptr;
            entry.Handler->Save();
            entry.Handler->Save_Progress = nullptr;
            entry.Handler->Save_Leftovers = nullptr;
        }
        Messages_Collect(entry);
    } else if (entry.Handler->Is_Changed()) {
        Log_Information(name + ": would be modified (if no simulation)");
    }
    // After the save: the file as the run leaves it, with its digest.
    if (Tech_Report_File.Is_Open()) Output_Technical_Line(entry);
    if (Json_Report_File.Is_Open()) Output_Json_Line(entry);
    Output_Manifest_Line(name, entry);
    Output_Frames(name, entry);
    Output_Streams(name, entry);
}

void Core::Messages_Collect(File_Entry& entry)
{
    if (entry.Handler) Messages_Collect(entry.Handler->Take_Messages());
}

void Core::Messages_Collect(const Message_List& said)
{
    const std::string information_lines =
        Config().Keep_Information ? Lines_Of(said, Severity::Information) : std::string();
    const std::string error_lines = Lines_Of(said, Severity::Error);
    if (information_lines.empty() && error_lines.empty()) return;
    // One stamp for the whole call, on the first line of each block.
    const std::string stamp = Time_Stamp() + " ";
    if (!information_lines.empty()) {
        Log_Append(Text_Information, nullptr, stamp + information_lines);
        Log_Append(Text_All, &All_Spilled, stamp + information_lines);
    }
    if (!error_lines.empty()) {
        Log_Append(Text_Errors, &Errors_Spilled, stamp + error_lines);
        if (Config().Keep_Information) Log_Append(Text_All, &All_Spilled, stamp + error_lines);
        Error_Seen = true;
    }
}

void Core::Messages_Clear(File_Entry& entry)
{
    if (entry.Handler) entry.Handler->Take_Messages();
}

} // namespace korvel
