// SPDX-License-Identifier: Apache-2.0
// The batch engine behind the command line: every setting, the ordered list
// of files, the collected messages, the batch run, the reports and the
// import of core metadata files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/Stored_Values.h"
#include "core/Xml_Documents.h"
#include "handler/Frame_Digests.h"
#include "handler/Stream_Digests.h"
#include "handler/Riff_Document.h"
#include "util/File.h"
#include "util/Spilled_Text.h"

namespace korvel {

// What the job that read a file made of it: what the opening said, its
// report texts and what saving it said, when the run changes nothing in it;
// when the job also changed the file, what the opening and each change said,
// the texts of the report files (as they stand before the save) and, once it
// saved it, what the save said. The run puts them in their places, file
// after file in list order, as if it had made them itself.
struct Made_Reports {
    std::string Tech_Line, Core_Line, Trace_Text, Json_Object;
    Message_List Opening, Saving;
    bool Applied = false;
    std::vector<Message_List> Applying;
    bool Saved = false;
    // The handler goes with the texts, and holds the file as the save (the
    // job's or the run's) leaves it: the reports printed after the run are
    // made from it, not from the texts above.
    bool Chunks_Kept = false;
};

struct File_Entry {
    std::unique_ptr<Riff_Document> Handler;
    // Set while the handler, its chunk tree already gone, waits for the run.
    std::unique_ptr<Made_Reports> Made;
    // With where a core import found each value, for its messages.
    Stored_Values Field_Values;
    bool Values_Applied = false;
    // What the reports need of a file whose last run is over: its handler,
    // with the chunk tree and loaded bodies, is gone by then.
    bool Finished = false;
    // Released by an earlier run that only applied values (a core import's):
    // the next run opens the file again and applies them again, silently.
    bool Released = false;
    // Set while a job of the run holds the handler that an earlier run kept
    // (a core import's), to change and save the file: the run takes it back
    // when the file's turn comes.
    bool Handler_In_Job = false;
    // Only once finished, and only what a report printed after the run
    // shows: an import of a million rows has an entry for each.
    struct Kept_Reports {
        std::string Tech_Line, Core_Line, Trace_Text, Json_Object;
    };
    std::unique_ptr<Kept_Reports> Kept;
};

struct Batch_Run;

// What a folder scan left out, by reason.
struct Skipped_Files {
    size_t Not_Avi = 0;    // the first 12 bytes are not those of a RIFF "AVI " file
    size_t Side_Files = 0; // written by korvel itself next to an AVI file
    size_t Not_Files = 0;  // a pipe, socket or device: not opened at all
    // Folders reached again through links: searched once.
    uint64_t Folders_Repeated = 0;
    // The error about each folder that could not be listed.
    std::vector<std::string> Unlisted;
};

// What the options and the front end ask of a batch: made and changed
// between runs only. A run reads them and changes none of them (its jobs
// read them from other threads); what a run learns, such as a report file
// that can no longer be written, is its own state.
struct Batch_Settings {
    // Each file's handler gets a copy when it is made.
    File_Settings Settings;
    // Taken for compatibility and not read: the writer never turns a file
    // into an OpenDML file, so a change that would need it is always refused.
    bool Reject_Avi2Avix = false;
    bool Continue_Errors = false;
    bool Simulate = false;
    bool Verbose = false;
    // Only errors are printed: a run that succeeds says nothing.
    bool Quiet = false;
    bool Out_Tech = false;
    std::string Out_Tech_File;
    bool Out_Core = false;
    std::string Out_Core_File;
    bool Out_Core_Xml = false;
    bool Out_Trace = false;
    bool Out_Json = false;
    std::string Out_Json_File;
    // The manifest: the whole file's digest of each file, as sha256sum writes.
    std::string Out_Manifest_File;
    // The digests of every data chunk, written to one file for the run, and
    // the list of them that the run checks the files against.
    std::string Out_Frames_File;
    std::string In_Frames_File;
    std::unique_ptr<const Frame_List> Expected_Frames;
    // The per-stream digests of each file, written to one file for the run,
    // and the list of them that --md5-verify checks the files against.
    std::string Out_Streams_File;
    std::string In_Streams_File;
    std::unique_ptr<const Stream_List> Expected_Streams;
    // How messages about the JSON report file name its option.
    static constexpr const char Json_File_Option[] = "--out-json=file";
    static constexpr const char Manifest_Option[] = "--out-manifest=file";
    static constexpr const char Frames_Option[] = "--out-frames=file";
    static constexpr const char Frames_Verify_Option[] = "--verify-frames=file";
    static constexpr const char Streams_Option[] = "--out-streams=file";
    static constexpr const char Streams_Verify_Option[] = "--verify-streams=file";
    bool In_Core_Remove = false;
    Xml_Document_Uses Xml_Uses;
    std::map<std::string, std::string> Field_Values;
    Set_Options Options; // the field's default value; no option changes it
    // Set by the front end for each run. The run after the core imports,
    // which saves the files, writes their side files and reports, and lets
    // each go when done with it; the imports' own runs only read and set
    // values.
    bool Final_Run = false;
    // A run that neither reports nor saves drops each file it visits for the
    // first time once it is done with it (the last core import's run, which
    // no further values follow).
    bool Release_After_Run = false;
    // Information lines, and the log of both kinds (Text_All), are collected
    // only for someone who reads them: a batch of many files says several
    // lines about each.
    bool Keep_Information = true;
    // Files read at once: 0 for the number of processors.
    unsigned Jobs = 0;
    // Lists of file names, one per line ("-": the standard input).
    std::vector<std::string> Files_From;
    // Where the progress display goes (a terminal), or nowhere.
    std::ostream* Progress_Output = nullptr;
    // The local page over the folders named instead of a batch run; an
    // empty address or port: the defaults (the loopback address, a free port).
    bool Serve = false;
    std::string Serve_Address, Serve_Port;
    // Each core import opens the files it names and sets its values there,
    // so that its messages follow it; without, the next run does both, and a
    // caller can first look at the names.
    bool Import_Opens_Files = true;
};

// Where a batch is and what it has found: its files, its logs and counts.
struct Batch_State {
    std::map<std::string, File_Entry> Files; // byte-wise order of the names
    std::string Text_Information, Text_Errors, Text_All;
    // With a limit, a log that grows past it goes on in a temporary file, and
    // only its newest part is in the string: the messages about a hundred
    // thousand files would cost as much memory as the values imported for
    // them. The front end, which prints the logs, sets it. It prints
    // Text_All or Text_Errors, never Text_Information (Text_All holds those
    // lines too), which then keeps only what came since it last passed the
    // limit.
    size_t Log_Memory_Limit = 0;
    Spilled_Text Errors_Spilled, All_Spilled;
    bool Error_Seen = false;
    uint64_t Files_Done = 0, Files_Total = 0;
    std::map<std::string, File_Entry>::iterator Files_Current;
    size_t Files_Position = 0; // of Files_Current in Files
    std::unique_ptr<Batch_Run> Running;
    // About what the handlers kept by the last core import's run hold
    // (Riff_Document::Memory_Held): that run keeps them for the batch run
    // while they stay within a budget, and releases the others.
    uint64_t Kept_Memory = 0;
    std::vector<std::string> Imported_Core_Files; // the core files imported, in order; never written
    // The MD5 verification's counts, for its summary line (Md5_Summary.cpp).
    uint64_t Md5_Verified = 0, Md5_Failed = 0, Md5_Without_Digest = 0;
    // Files another program wrote while they were read: neither verified nor failed.
    uint64_t Md5_Changed_While_Read = 0;
    // Files a save of another process held longer than a read waits.
    uint64_t Md5_Held_By_Save = 0;
    bool Verify_Run = false;
    // Whether an error in one file leaves the run going on through the others:
    // a run that only verifies, or that only reports in JSON (a document that
    // names every file).
    bool Go_On_After_Errors = false;
};

// Where a run writes its reports, open while it lasts. A file that fails is
// closed, and the run writes nothing more to it.
struct Report_Sinks {
    File Tech_Report_File;
    File Core_Report_File;
    std::vector<std::string> Core_Columns;
    File Json_Report_File;
    File Manifest_File;
    File Frames_File;
    File Streams_File;
    uint64_t Json_Files_Written = 0;
};

class Core : public Batch_State, public Report_Sinks {
public:
    Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core();

    // The settings of the next run, for the front end to make or change
    // between runs.
    Batch_Settings& Setup() { return Configured; }
    // What the run reads: it changes no setting.
    const Batch_Settings& Config() const { return Configured; }

    // File list and logging.
    size_t Files_Add(const std::string& name);
    // Adds every name of a list; false (and an error logged) when the list
    // cannot be read.
    bool Files_Add_From(const std::string& list);
    void Log_Information(const std::string& text);
    void Log_Error(const std::string& text);
    // The whole log of errors, and of both kinds.
    void Write_Errors(std::ostream& out);
    void Write_All(std::ostream& out);

    // Batch run.
    bool Run();
    bool Run_Begin();
    // What a step of the batch run leaves: whether every file is done, and
    // the part of the files done so far (which can round to 1 before the
    // last of millions of files).
    struct Run_Progress {
        bool Done = false;
        float Part_Done = 0;
    };
    Run_Progress Run_Step();
    size_t Run_End();
    void Values_Merge(File_Entry& entry) const;
    // The changes of the run applied to a handler not yet given to the entry
    // (by the jobs that open files ahead of the run); `collect` (when set) is
    // given what each step that may have said something said.
    void Changes_Apply(const std::string& name, File_Entry& entry, Riff_Document& handler,
                       const std::function<void(Message_List)>& collect) const;
    // Into the logs: what the entry's handler said since it was last asked,
    // or what a handler said earlier. The information lines of one call go
    // before its errors.
    void Messages_Collect(File_Entry& entry);
    void Messages_Collect(const Message_List& said);
    void Messages_Clear(File_Entry& entry);

    // MD5 verification (Md5_Summary.cpp). A run that only verifies changes
    // no file, and no error stops it.
    bool Md5_Verify_Only() const;
    bool Md5_All_Verified() const;
    std::string Md5_Summary() const;

    // Core metadata import (Import_Opens_Files tells how).
    int In_Core_Import(const std::string& path);
    // The same from bytes that stand for the core file of that name.
    int In_Core_Import(const std::string& path, Byte_Source& source);

    // Reports.
    void Outputs_Open();
    void Outputs_Close();
    void Output_Technical_Line(File_Entry& entry);
    void Output_Core_Line(File_Entry& entry);
    void Output_Xml_File(File_Entry& entry, const std::string& field);
    // Reads In_Frames_File into the settings' Expected_Frames, for the front
    // end to call before the run; false (with the error logged) when it can
    // not be read or is no list of frame digests of the run's algorithm.
    bool Frames_Load();
    // The same for In_Streams_File and a list of stream digests.
    bool Streams_Load();
    // The core XML of every file in one document, as --in-core= reads it.
    std::string Output_Core_Xml();
    // The JSON report (Json_Report.cpp).
    std::string Output_Json();
    // The file's object in the console JSON report, as kept when its handler goes.
    std::string Json_File_Object(const Riff_Document& handler) const;
    // The same reports written to `out` as they are made: a report of many
    // files is never held whole.
    void Output_Technical(std::ostream& out);
    void Output_Core(std::ostream& out);
    void Output_Trace(std::ostream& out);

    // The names that Files_Add would produce for one argument.
    // Files that a folder or pattern would give but that are no AVI files are
    // left out and counted in `skipped`; `jobs` threads look at them.
    // `keep`, when given, is asked first about every name found, before the
    // look at its first bytes.
    static std::vector<std::string> Expand_Name(const std::string& name, Skipped_Files* skipped = nullptr,
                                                unsigned jobs = 1,
                                                const std::function<bool(const std::string&)>& keep = nullptr);
    // The same for a name in a core file, each folder that can not be
    // listed told as an error once, however many rows and fields name it.
    std::vector<std::string> Expand_Core_Name(const std::string& name);

private:
    // What only the run itself does.
    // Printed with the errors, but the run does not fail for it.
    void Log_Warning(const std::string& text);
    void Log_Append(std::string& log, Spilled_Text* spilled, const std::string& text);
    void Entry_Release(File_Entry& entry);
    void Entry_Apply(const std::string& name, File_Entry& entry, bool collect);
    void Entry_Reopen(const std::string& name, File_Entry& entry);
    void Run_Stop();
    void File_Finish(const std::string& name, File_Entry& entry);
    void Md5_Count(const File_Entry& entry);
    // Entries of one core file's import (each named by it) that name one
    // file (device and node) under several names: with the same values they
    // are kept under the first name only; with different ones none is
    // applied and each pair is an error. False after such an error.
    bool Import_Same_Files(std::map<std::string, File_Entry>& imported);
    // Those entries join the run's files, their values over those of an
    // earlier core file.
    void Import_Merge(std::map<std::string, File_Entry>& imported);
    // "core.csv, row 3": how messages name an origin; empty for none.
    std::string Origin_Text(const Value_Origin& origin) const;
    // False (with an error logged for each) when a report or side file of the
    // final run would be one of the files the run reads.
    bool Outputs_Check();
    void Output_Manifest_Line(const std::string& name, const File_Entry& entry);
    void Output_Frames(const std::string& name, const File_Entry& entry);
    void Output_Streams(const std::string& name, const File_Entry& entry);
    void Json_Report_Open();
    void Json_Report_Close();
    void Json_Report_Failed();
    void Output_Json_Line(File_Entry& entry);
    // The objects of the files from Files_Current on, for a run that stopped there.
    void Json_Report_Rest();

    Batch_Settings Configured;
    // The folders a core import could not list, each told once.
    std::set<std::string> Unlisted_Told;
};

// The core XML carries a byte that XML can not hold as <byte hex="HH"/>.
constexpr const char* Xml_Byte_Element = "byte";
constexpr const char* Xml_Byte_Attribute = "hex";

// Thrown to abort a batch run; only Run catches it.
struct Run_Abort {};

} // namespace korvel
