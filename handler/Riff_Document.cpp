// SPDX-License-Identifier: Apache-2.0
// Opening a file: the existence test, the read of the whole chunk tree, the
// conversion of reader exceptions into messages, and the technical values
// derived from the main header and the stream records.
#include "handler/Riff_Document.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "codecs/Codec_Tables.h"
#include "save/Save_Journal.h"
#include "util/Digest_Tap.h"
#include "util/File.h"
#include "util/Four_CC.h"
#include "util/Lock_Wait.h"
#include "util/Read_Ahead.h"
#include "util/Test_Pause.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Text_Held_By_Save = "Can not read input file, another process is saving the file (waited "
                                      + Format_Unsigned(Lock_Wait::Longest_Seconds())
                                      + " seconds for the save to end)";
const char* const Text_Waited_For_Save = "another process was saving the file: the read waited until the save ended";

// Two-digit form of a duration part.
std::string Two_Digits(uint64_t value)
{
    std::string text = Format_Unsigned(value);
    return text.size() < 2 ? "0" + text : text;
}

// BITMAPINFOHEADER biBitCount counts all components of a pixel; the report
// wants bits per component. 16 bits is taken as the usual 8-bit 4:2:2
// layout, and a multiple of 8 above it as three components (24 -> 8,
// 32 -> 10 for the packed 10-bit formats, 48 -> 16).
std::string Video_Bit_Depth(uint16_t bit_count)
{
    if (bit_count == 16) return "8";
    if (bit_count > 16 && bit_count % 8 == 0) return Format_Unsigned(bit_count / 3);
    return Format_Unsigned(bit_count);
}

// biHeight is signed: a negative height marks a top-down picture (the
// usual form of raw RGB) with that many lines.
uint32_t Picture_Height(uint32_t height)
{
    return (height & 0x80000000u) ? 0u - height : height;
}

// One entry per stream of a kind; `separate` is decided by the codec name
// text alone, so a missing value of a later stream leaves its separator.
template <size_t N>
void Append_Stream(const std::array<std::pair<std::string*, std::string>, N>& entries, bool separate)
{
    for (const auto& entry : entries) {
        if (separate) *entry.first += Stream_Separator;
        *entry.first += entry.second;
    }
}

// Any other first bytes (an MP4 box, text, nothing at all) would be read as
// a chunk header and give a message about a chunk that is not there.
bool Starts_As_Riff(Byte_Source& input)
{
    char id[4] = {};
    const bool riff = input.Read(id, sizeof id) == sizeof id && std::string(id, sizeof id) == "RIFF";
    input.Seek(0);
    return riff;
}

bool Has_Stream(const Riff_Global& global, uint32_t type)
{
    for (const std::unique_ptr<Stream_Header>& header : Avi_Of(global).Stream_Headers)
        if (header && header->Type == type) return true;
    return false;
}

std::string If_Not_Zero(uint64_t value, const std::string& text) { return value ? text : std::string(); }

// Empties the stream texts, then appends one entry per video or audio
// stream, visiting the streams in file order.
void Stream_Texts(Riff_Document& d, const Riff_Global& global)
{
    for (std::string* text : {&d.Vid_Format, &d.Vid_CodecID, &d.Vid_FrameRate, &d.Vid_Width, &d.Vid_Height,
                              &d.Vid_BitDepth, &d.Vid_BitRate, &d.Aud_Format, &d.Aud_CodecID, &d.Aud_Channels,
                              &d.Aud_SampleRate, &d.Aud_BitDepth, &d.Aud_BitRate})
        text->clear();

    for (size_t i = 0; i < Avi_Of(global).Stream_Formats.size() && i < Avi_Of(global).Stream_Headers.size(); ++i) {
        const Stream_Cells c = Stream_Report_Cells(*Avi_Of(global).Stream_Headers[i], *Avi_Of(global).Stream_Formats[i]);
        if (c.Kind == Stream_Kind::Video) {
            Append_Stream<7>({{
                                 {&d.Vid_Format, c.Format},
                                 {&d.Vid_CodecID, c.Codec_Id},
                                 {&d.Vid_FrameRate, c.Frame_Rate},
                                 {&d.Vid_Width, c.Width},
                                 {&d.Vid_Height, c.Height},
                                 {&d.Vid_BitDepth, c.Bit_Depth},
                                 {&d.Vid_BitRate, c.Bit_Rate},
                             }},
                             !d.Vid_Format.empty());
        } else if (c.Kind == Stream_Kind::Audio) {
            Append_Stream<6>({{
                                 {&d.Aud_Format, c.Format},
                                 {&d.Aud_CodecID, c.Codec_Id},
                                 {&d.Aud_Channels, c.Channels},
                                 {&d.Aud_SampleRate, c.Sample_Rate},
                                 {&d.Aud_BitDepth, c.Bit_Depth},
                                 {&d.Aud_BitRate, c.Bit_Rate},
                             }},
                             !d.Aud_Format.empty());
        }
    }
}

} // namespace

std::string Duration_Text(int64_t milliseconds)
{
    // Unsigned magnitude, so that the most negative value is safe too.
    uint64_t a = milliseconds < 0 ? uint64_t(0) - uint64_t(milliseconds) : uint64_t(milliseconds);
    std::string text = milliseconds < 0 ? "-" : "";
    const uint64_t hours = a / 3600000;
    text += (hours == 0 ? std::string("00") : Two_Digits(hours)) + ":";
    a -= hours * 3600000;
    text += Two_Digits(a / 60000) + ":";
    a %= 60000;
    text += Two_Digits(a / 1000) + ".";
    a %= 1000;
    const std::string ms = Format_Unsigned(a);
    text += std::string(3 - ms.size(), '0') + ms;
    return text;
}

int64_t Duration_Milliseconds(const Riff_Global& global)
{
    const Avih_Record& avih = *Avi_Of(global).Avih_Info;
    double ms = double(avih.Total_Frames) * double(avih.MicroSec_Per_Frame) / 1000.0;
    // The main header counts video frames; without any, the length and
    // rate of the first audio stream tell the duration.
    if (avih.Total_Frames == 0 || !Has_Stream(global, Four_CC("vids")))
        for (const std::unique_ptr<Stream_Header>& header : Avi_Of(global).Stream_Headers)
            if (header && header->Type == Four_CC("auds") && header->Rate) {
                ms = double(header->Length) * double(header->Scale) * 1000.0 / double(header->Rate);
                break;
            }
    // Two 32-bit fields and a rate of 1 give more milliseconds than 64 bits
    // hold: such a header says the most that can be said.
    const double most = double(std::numeric_limits<int64_t>::max());
    return ms + 0.5 >= most ? std::numeric_limits<int64_t>::max() : int64_t(std::floor(ms + 0.5));
}

Stream_Cells Stream_Report_Cells(const Stream_Header& h, const Stream_Format& f)
{
    Stream_Cells c;
    if (h.Type == Four_CC("vids")) {
        const bool timed = h.Rate && h.Scale;
        const double frame_rate = timed ? double(h.Rate) / double(h.Scale) : 0.0;
        c.Kind = Stream_Kind::Video;
        c.Format = Video_Codec_Name(f.Compression);
        c.Codec_Id = Id_Text(f.Compression);
        c.Frame_Rate = timed ? Format_Fixed(frame_rate, 3) : std::string();
        c.Width = If_Not_Zero(f.Width, Format_Unsigned(f.Width));
        c.Height = If_Not_Zero(f.Height, Format_Unsigned(Picture_Height(f.Height)));
        c.Bit_Depth = If_Not_Zero(f.Bit_Count, Video_Bit_Depth(f.Bit_Count));
        c.Bit_Rate = timed && f.Size_Image ? Format_Fixed(frame_rate * double(f.Size_Image) * 8.0, 0) : std::string();
    } else if (h.Type == Four_CC("auds")) {
        c.Kind = Stream_Kind::Audio;
        c.Format = Audio_Codec_Name(f.Format_Tag);
        c.Codec_Id = Format_Hex(f.Format_Tag, 4);
        c.Channels = If_Not_Zero(f.Channels, Format_Unsigned(f.Channels));
        c.Sample_Rate = If_Not_Zero(f.Samples_Per_Sec, Format_Unsigned(f.Samples_Per_Sec));
        c.Bit_Depth = If_Not_Zero(f.Bits_Per_Sample, Format_Unsigned(f.Bits_Per_Sample));
        // WAVEFORMATEX keeps bytes per second; the report shows bits,
        // wrapping like the 32-bit field it comes from.
        c.Bit_Rate = If_Not_Zero(f.Avg_Bytes_Per_Sec, Format_Unsigned(uint32_t(f.Avg_Bytes_Per_Sec * 8u)));
    }
    return c;
}

Riff_Document::~Riff_Document()
{
    // The tree goes first: its Riff_Global closes the files it still holds.
    Chunks.reset();
}

std::string Riff_Document::File_Name() const
{
    return Chunks ? Chunks->Global().File_Name : std::string();
}

void Riff_Document::Error(const std::string& message)
{
    Say_Of_File(Severity::Error, message);
    Error_Lines += message + '\n';
}

void Riff_Document::Information(const std::string& message)
{
    Say_Of_File(Severity::Information, message);
    Information_Lines += message + '\n';
}

void Riff_Document::Say(Severity level, std::string line)
{
    Said.push_back({level, std::move(line)});
}

void Riff_Document::Say_Of_File(Severity level, const std::string& message)
{
    Say(level, File_Name() + ": " + message);
}

Message_List Riff_Document::Take_Messages()
{
    Message_List taken;
    taken.swap(Said);
    return taken;
}

namespace {

// A node's fields, its vector of children and the allocator's share, and the
// handler's own texts and the file's model. The count errs high: the handler
// of a small ffmpeg file holds about 14 KiB and is counted as 26.
constexpr uint64_t Node_Memory = 256;
constexpr uint64_t Handler_Memory = 8192;

uint64_t Memory_Of(const Riff_Base& node)
{
    uint64_t held = Node_Memory + (node.Chunk.Buffer ? node.Chunk.Size : 0);
    for (const auto& child : node.Children) held += Memory_Of(*child);
    return held;
}

uint64_t Memory_Of(const std::unique_ptr<Value_Store>& store)
{
    uint64_t held = 0;
    if (!store) return held;
    for (const auto& [name, value] : store->Values) held += Node_Memory + name.size() + value.size();
    for (const auto& [name, values] : store->History)
        for (const std::string& value : values) held += Node_Memory + name.size() + value.size();
    return held;
}

} // namespace

uint64_t Riff_Document::Memory_Held() const
{
    uint64_t held = Handler_Memory + (Chunks ? Memory_Of(*Chunks) : 0);
    for (const auto store : All_Stores) held += Memory_Of(Values.*store);
    return held;
}

bool Riff_Document::Open(const std::string& file_name)
{
    return Open(file_name, nullptr);
}

bool Riff_Document::Open(const std::string& file_name, Byte_Source& source)
{
    return Open(file_name, &source);
}

bool Riff_Document::Open(const std::string& file_name, Byte_Source* source)
{
    Error_Lines.clear();
    Changed_While_Read = false;
    Read_Through_Journal = false;
    Held_By_Save = false;
    IsParsed = false;
    bool result = true;

    Chunks.reset(); // the old tree releases its files before the new one exists
    Values = Field_Values();
    Chunks = std::make_unique<Riff>();
    Riff_Global& global = Chunks->Global();
    global.File_Name = file_name;
    global.Input.Set_Meter(Read_Meter);

    // The walk reads many small headers and fields: from the file they come
    // through a source that reads it in large blocks.
    // The whole file's digest is fed below the read-ahead, with the bytes
    // as they come from the file.
    File_Digest_Hex.clear();
    std::unique_ptr<Digest_Tap> tap;
    std::unique_ptr<Read_Ahead> ahead;
    std::unique_ptr<Byte_Source> rolled_back;
    if (!source && !Open_Input(file_name, rolled_back)) return false;
    Byte_Source& base = source ? *source : rolled_back ? *rolled_back
                                                       : static_cast<Byte_Source&>(global.Input);
    if (Settings.File_Digest) tap = std::make_unique<Digest_Tap>(base, Settings.Hash);
    Byte_Source& tapped = tap ? *tap : base;
    if (source) {
        global.Reading = &tapped;
    } else {
        ahead = std::make_unique<Read_Ahead>(tapped, Opening_First_Block(tapped.Size()));
        global.Reading = ahead.get();
    }
    global.File_Size = global.Source().Size(); // Unknown when the system cannot tell
    // As the opening found it, before the first byte is read (the first
    // read takes in a small file whole): whatever changes the file during
    // the read also keeps it from being saved.
    global.Identity = global.Input.Identity_At_Open();
    const bool riff = Starts_As_Riff(global.Source());
    Test_Pause(Pause_First_Read);
    if (!riff) {
        global.Input.Close();
        global.Reading = nullptr;
        // An empty file says so: an interrupted copy is then told apart
        // from a file of another format.
        Error(exception_invalid_file(global.File_Size == 0 ? "not a RIFF AVI file: the file is empty" : "not a RIFF AVI file")
                  .what());
        return false;
    }
    global.Settings = Settings;
    if (Settings.Frame_Digests) {
        // The file's chunks in the list, by the name the list gives it.
        const std::vector<Frame_Record>* expected = nullptr;
        if (Expected_Frames) {
            const auto file = Expected_Frames->Files.find(file_name);
            if (file != Expected_Frames->Files.end()) expected = &file->second;
        }
        Frames = std::make_unique<Frame_Chunks>(Frame_Lines, expected);
        Avi_Of(global).Frames = Frames.get();
    }

    const size_t said_before = Said.size();
    try {
        Chunks->Read_Whole_File(global.File_Size);
        IsParsed = true;
    } catch (const exception_read_chunk& e) {
        Error(e.what());
    } catch (const std::bad_alloc&) {
        // Out of memory is no fault of the file: it is not called damaged.
        Error(exception_read_memory().what());
        result = false;
    } catch (const std::exception& e) {
        Error(e.what());
        result = false;
    } catch (...) {
        // Nothing in the engine throws anything else; the handler still
        // never lets an exception reach the batch run.
        Error("Internal error");
        result = false;
    }
    Values = std::move(global.Values);
    if (tap) File_Digest_Finish(*tap);
    // A save of korvel never writes a file while another korvel reads it
    // whole; another program may. What the read said of such a file (a
    // truncated list, a size beyond memory) says nothing about the file.
    Changed_While_Read = !source && global.Identity.Known && !global.Input.Identity().Same_State(global.Identity);
    if (Changed_While_Read) {
        Error_Lines.clear();
        Said.erase(std::remove_if(Said.begin() + std::ptrdiff_t(said_before), Said.end(),
                                  [](const Message& message) { return message.Level == Severity::Error; }),
                   Said.end());
        File_Digest_Hex.clear();
        Error("file changed while it was read");
        IsParsed = false;
        result = false;
    }
    global.Input.Close();
    global.Reading = nullptr;
    // The counter belongs to the caller of this opening; a save reads
    // through the same file object later.
    global.Input.Set_Meter(nullptr);

    if (IsParsed) {
        if (global.NoPadding_Corrected) Information("no-padding correction");
        Md5_Generation();
        Md5_Verification();
        Md5_Embedding();
        if (Settings.Frame_Digests) Frame_Verification();
    } else if (Settings.Frame_Digests) {
        Frames.reset();
    }
    Avi_Of(global).Frames = nullptr;
    if (!IsParsed && !Read_Partly()) {
        return result;
    }

    Format = Avi_Of(global).Dmlh_Seen ? "AVI (OpenDML)" : "AVI";
    Duration.clear();
    if (Avi_Of(global).Avih_Info) {
        Duration = Duration_Text(Duration_Milliseconds(global));
    }
    Stream_Texts(*this, global);
    return result;
}

void Riff_Document::File_Digest_Finish(Digest_Tap& tap)
{
    try {
        const std::string digest = tap.Finish();
        if (!digest.empty()) {
            File_Digest_Hex = Digest::Hex(digest);
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    Error(std::string(Names_Of(Settings.Hash).Upper) + " of the file, not computed: the file could not be read to its end");
}

bool Riff_Document::Read_Partly() const
{
    return !IsParsed && Chunks && Chunks->Global().Cut_Short && Avi_Of(Chunks->Global()).Avih_Info;
}

bool Riff_Document::Open_Input(const std::string& file_name, std::unique_ptr<Byte_Source>& rolled_back)
{
    Riff_Global& global = Chunks->Global();
    File& input = global.Input;
    // A name with a wildcard would make the file system search instead of
    // naming one file, so such a name never counts as an existing file.
    if (Has_Wildcard(file_name) || !input.Open(file_name, File::Mode::Read)) {
        // A folder is named when nothing in it could be listed as a file.
        Error(Is_Folder(file_name) ? "File does not exist (a folder without any file to open)" : "File does not exist");
        return false;
    }
    if (!Lock_For_Reading(file_name)) return false;
    // A save killed while its journal stood next to the file left it partly
    // written: the file is read as its rollback will leave it, which only
    // a save (or --rollback) does, under the file's lock.
    Journal_Recovery recovery = Inspect_Journal(file_name, input);
    if (!recovery.Information.empty()) Information(recovery.Information);
    if (!recovery.Error.empty()) Error(recovery.Error);
    if (!recovery.May_Read) {
        input.Close();
        return false;
    }
    Read_Through_Journal = recovery.Pending;
    rolled_back = std::move(recovery.View);
    return true;
}

bool Riff_Document::Lock_For_Reading(const std::string& file_name)
{
    // A save holds the exclusive lock from its start to its end: with the
    // shared one a read never sees a file half saved. Without locks on
    // the file system the file is read as it is.
    File& input = Chunks->Global().Input;
    const auto taken = [&input] {
        return input.Try_Lock(File::Lock::Shared) || input.Open_Failure() == File::Failure::No_Locks;
    };
    if (taken()) return true;
    Test_Pause(Pause_Read_Waits);
    Lock_Wait wait;
    while (wait.Step()) {
        // A full rewrite puts a new file under the name, and the read is of
        // the file as saved: opened again by name.
        if (!input.Open(file_name, File::Mode::Read)) {
            Error("File does not exist anymore");
            return false;
        }
        if (taken()) {
            Information(Text_Waited_For_Save);
            return true;
        }
    }
    input.Close();
    Held_By_Save = true;
    Error(Text_Held_By_Save);
    return false;
}

bool Riff_Document::Is_Changed() const
{
    // Asking every field by name costs much more, in a batch of small files
    // twice for each, than finding that nothing was set at all.
    if (!Any_Value_Set()) return false;
    for (const Field_Key& key : Saved_Fields())
        if (Store_Is_Changed(key.Canonical, Store_Of(key))) return true;
    return false;
}

} // namespace korvel
