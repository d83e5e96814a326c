// SPDX-License-Identifier: Apache-2.0
// The per-file handler between the batch core and the chunk engine: opens a
// file, derives its technical values, gives access to its metadata fields,
// validates and saves changes, and keeps the file's messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handler/Field_Groups.h"
#include "handler/Frame_Digests.h"
#include "handler/Message.h"
#include "handler/Stream_Digests.h"
#include "riff/File_Settings.h"
#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Model.h"

namespace korvel {

struct Save_Meter;
class Old_Temporaries;
struct Save_Message;
class Digest_Tap;

class Riff_Document {
public:
    Riff_Document() = default;
    Riff_Document(const Riff_Document&) = delete;
    Riff_Document& operator=(const Riff_Document&) = delete;
    ~Riff_Document();

    // Set by the batch run before the first Open; each Open hands them on to
    // the chunk tree.
    File_Settings Settings;
    // Counts what the opening reads, for a progress display; may be shared
    // with other threads.
    std::atomic<uint64_t>* Read_Meter = nullptr;
    // Counts what a save copies from the file, for the display; set by the
    // caller around Save.
    Save_Meter* Save_Progress = nullptr;
    // The run's listings of the folders it saves in (save/Save_Target.h),
    // set by the batch run; without them each save lists its folder.
    Old_Temporaries* Save_Leftovers = nullptr;

    // What the handler said since the batch last took its messages, in the
    // order said.
    const Message_List& Messages() const { return Said; }
    // Hands them over: none are left.
    Message_List Take_Messages();
    // This file's messages without the file name, one per line, as the
    // reports show them.
    const std::string& Errors_Text() const { return Error_Lines; }
    const std::string& Information_Text() const { return Information_Lines; }
    // What the last validation found wrong with its value; empty when nothing.
    const std::string& Validation_Text() const { return Validation_Finding; }

    std::unique_ptr<Riff> Chunks;
    // The metadata values: what the last opening read (also of a file read
    // partly), and what was set since, with its history. The chunks of a
    // save are built from them.
    Field_Values Values;
    bool IsParsed = false;
    // A file cut short whose headers were read: the reports show what they
    // tell, but nothing of it can be changed or saved.
    bool Read_Partly() const;
    // Another program wrote the file while the last opening read it: what
    // was read belongs to no state the file was in, and was dropped.
    bool Changed_While_Read = false;
    // A save of another process held the file longer than a read waits for
    // it: the file was not read.
    bool Held_By_Save = false;

    // Technical values, in report column order.
    std::string Format, Duration;
    std::string Vid_Format, Vid_CodecID, Vid_FrameRate, Vid_Width, Vid_Height, Vid_BitDepth, Vid_BitRate;
    std::string Aud_Format, Aud_CodecID, Aud_Channels, Aud_SampleRate, Aud_BitDepth, Aud_BitRate;

    // Lifecycle and opening.
    bool Open(const std::string& file_name);
    // The same from bytes that stand for the file of that name (in memory,
    // say), read during the call only.
    bool Open(const std::string& file_name, Byte_Source& source);
    bool Is_Changed() const;
    // About what the handler holds in memory (the chunk tree, the bodies it
    // loaded, the values): what keeping it costs a batch.
    uint64_t Memory_Held() const;

    // Field access.
    std::string Get(const std::string& name) const;
    bool Set(const std::string& name, const std::string& value, Set_Options options = Set_Options());
    // Whether Set takes the value for the name of a file to load it from.
    static bool Is_File_Reference(const std::string& value);
    bool Remove(const std::string& name);
    bool Is_Changed(const std::string& name) const;
    bool IsFileValue(const std::string& name, const std::string& value) const;

    // Saving.
    bool Save();
    // --rollback alone: the interrupted save whose journal the opening read
    // through rolled back under the file's lock, and the file read again.
    bool Roll_Back();

    // Reports.
    // The columns of the digests are named by the settings' algorithm.
    static std::string Tech_Header_Line(const File_Settings& settings = File_Settings());
    static std::string Core_Header_Line();
    std::string Tech_File_Line() const;

    std::string Core_File_Line() const;
    std::string Trace_Text() const;
    std::string Opened_File_Name() const;

    // Building blocks shared by the handler's modules.
    static std::string Field_Canonical(const std::string& name);
    // Whether a value given under this name (in any case) is kept and saved.
    static bool Is_Stored_Field(const std::string& name);
    // A name Set accepts without storing anything (a core file's file name column).
    static bool Is_Ignored_Field(const std::string& name);
    std::unique_ptr<Value_Store>* Field_Store(const std::string& name);
    static uint32_t Field_ChunkId(const std::string& name);
    static uint32_t Field_SubId(const std::string& name);
    // A name as the four lookups above take it, resolved in one pass: the
    // canonical form, the store (none: null) and the chunk below "AVI "
    // that holds the value (ids 0 when none).
    struct Field_Key {
        std::string Canonical;
        std::unique_ptr<Value_Store> Field_Values::*Store = nullptr;
        uint32_t Chunk_Id = 0;
        uint32_t Sub_Id = 0;
    };
    static Field_Key Resolve_Field(const std::string& name);
    std::unique_ptr<Value_Store>* Store_Of(const Field_Key& key);
    const std::unique_ptr<Value_Store>* Store_Of(const Field_Key& key) const;
    // The fields that are compared and saved (Chunk_Fields, Tdat_Fields,
    // Info_Fields, Info_Other_Fields), resolved, in that order.
    static const std::vector<Field_Key>& Saved_Fields();
    // Those of them whose value is not the one the file holds, in the same
    // order: the chunks a save rebuilds.
    std::vector<const Field_Key*> Fields_To_Save() const;
    std::string Store_Get(const std::string& canonical, const std::unique_ptr<Value_Store>* slot) const;
    bool Store_Set(const std::string& name, const std::string& value, std::unique_ptr<Value_Store>* slot);
    bool Store_IsFileValue(const std::string& name, const std::string& value, const std::unique_ptr<Value_Store>* slot) const;
    bool Store_Is_Changed(const std::string& name, const std::unique_ptr<Value_Store>* slot) const;
    // Whether any store holds the history of a value set on it: a field
    // without one is unchanged.
    bool Any_Value_Set() const;
    bool Validate(const std::string& name, const std::string& value, Set_Options options);

    // MD5 steps.
    void Md5_Generation();
    void Md5_Verification();
    void Md5_Embedding();
    // The digests computed at the first read of the file. A save never
    // touches the audio and video data, so the read-back after a save, which
    // computes nothing, verifies against these.
    std::string Md5_Generated_Earlier;
    // What verification found. A failure at the first read stays: the
    // read-back after a save that replaced stale digests verifies the new
    // ones, not the data against the old ones.
    enum class Md5_Result {
        Not_Run,
        Verified,
        Failed,
        No_Digest
    };
    Md5_Result Md5_Outcome = Md5_Result::Not_Run;

    // The whole file's digest (Settings.File_Digest), in hexadecimal digits,
    // as the last read found the file; empty when not asked for or when the
    // file could not be read to its end.
    std::string File_Digest_Hex;

    // The digest of each data chunk (Settings.Frame_Digests) from the first
    // read: their lines when Frame_Lines asks for them, and their comparison
    // with the list they are checked against, when there is one (owned by
    // the batch, read by every file's job). None for a file that could not
    // be read.
    std::unique_ptr<Frame_Chunks> Frames;
    bool Frame_Lines = false;
    const Frame_List* Expected_Frames = nullptr;
    // The list of per-stream digests that --md5-verify checks against
    // instead of the "MD5 " chunk, when there is one (owned by the batch).
    const Stream_List* Expected_Streams = nullptr;
    void Frame_Verification();

    // Message helpers: *the error* / *the information* M, said and kept
    // for the reports.
    void Error(const std::string& message);
    void Information(const std::string& message);
    std::string File_Name() const;

private:
    // Said only: the reports do not show it.
    void Say(Severity level, std::string line);
    // Said about the file named: "name: message".
    void Say_Of_File(Severity level, const std::string& message);

    Message_List Said;
    std::string Error_Lines, Information_Lines;
    std::string Validation_Finding;

    bool Open(const std::string& file_name, Byte_Source* source);
    // The file opened for reading as global.Input; false with the message
    // otherwise. With the journal of an interrupted save next to it,
    // `rolled_back` reads the file as the rollback will leave it
    // (Save_Journal.h); nothing is written.
    bool Open_Input(const std::string& file_name, std::unique_ptr<Byte_Source>& rolled_back);
    // What a save or a rollback told, as the file's messages.
    void Tell(const std::vector<Save_Message>& messages);
    // The shared lock on the opened global.Input, waited for while a save
    // holds the file; false with the message when the wait ran out or the
    // name led nowhere after it.
    bool Lock_For_Reading(const std::string& file_name);
    void File_Digest_Finish(Digest_Tap& tap);

    // The last opening read the file as the rollback of an interrupted save
    // will leave it: the save rolls back before it writes (Save_Journal.h).
    bool Read_Through_Journal = false;
};

// The technical cells of one stream as the reports show them, each empty
// when the file does not tell; only video and audio streams have any.
enum class Stream_Kind {
    Other,
    Video,
    Audio
};
struct Stream_Cells {
    Stream_Kind Kind = Stream_Kind::Other;
    std::string Format, Codec_Id, Frame_Rate, Width, Height, Bit_Depth, Bit_Rate, Channels, Sample_Rate;
};
Stream_Cells Stream_Report_Cells(const Stream_Header& header, const Stream_Format& format);

// The main header's frames times the frame duration, to the nearest
// millisecond; without video frames, the first audio stream's length over its
// rate. The main header must have been read.
int64_t Duration_Milliseconds(const Riff_Global& global);

// Milliseconds as HH:MM:SS.mmm (hours grow past two digits).
std::string Duration_Text(int64_t milliseconds);

// Field access (Fields.cpp): a value with every CR LF, LF CR and lone CR
// turned into LF, and then every LF into CR LF, as values are stored.
std::string Normalized_Line_Ends(const std::string& text);

} // namespace korvel
