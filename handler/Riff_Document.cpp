// Opening a file: the existence test, the read of the whole chunk tree, the
// conversion of reader exceptions into messages, and the technical values
// derived from the main header and the stream records.
#include "handler/Riff_Document.h"

#include <array>
#include <cmath>
#include <utility>

#include "codecs/Codec_Tables.h"
#include "riff/Four_CC.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Stream_Separator = " / ";

// A name with a wildcard would make the file system search instead of
// naming one file, so such a name never counts as an existing file.
bool Is_Openable_Name(const std::string& name)
{
    return name.find_first_of("*?") == std::string::npos && Exists(name) && !Is_Folder(name);
}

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

std::string If_Not_Zero(uint64_t value, const std::string& text) { return value ? text : std::string(); }

template <size_t N>
bool Any_Changed(const Riff_Document& d, const std::array<const char*, N>& names)
{
    for (const char* name : names)
        if (d.Is_Changed(std::string(name))) return true;
    return false;
}

// Empties the stream texts, then appends one entry per video or audio
// stream, visiting the streams in file order.
void Stream_Texts(Riff_Document& d, const Riff_Global& global)
{
    for (std::string* text : {&d.Vid_Format, &d.Vid_CodecID, &d.Vid_FrameRate, &d.Vid_Width, &d.Vid_Height,
                              &d.Vid_BitDepth, &d.Vid_BitRate, &d.Aud_Format, &d.Aud_CodecID, &d.Aud_Channels,
                              &d.Aud_SampleRate, &d.Aud_BitDepth, &d.Aud_BitRate})
        text->clear();

    for (size_t i = 0; i < global.Stream_Formats.size() && i < global.Stream_Headers.size(); ++i) {
        const Stream_Header& h = *global.Stream_Headers[i];
        const Stream_Format& f = *global.Stream_Formats[i];
        if (h.Type == Four_CC("vids")) {
            const bool timed = h.Rate && h.Scale;
            const double frame_rate = timed ? double(h.Rate) / double(h.Scale) : 0.0;
            Append_Stream<7>({{
                {&d.Vid_Format, Video_Codec_Name(f.Compression)},
                {&d.Vid_CodecID, Id_Text(f.Compression)},
                {&d.Vid_FrameRate, timed ? Format_Fixed(frame_rate, 3) : std::string()},
                {&d.Vid_Width, If_Not_Zero(f.Width, Format_Unsigned(f.Width))},
                {&d.Vid_Height, If_Not_Zero(f.Height, Format_Unsigned(Picture_Height(f.Height)))},
                {&d.Vid_BitDepth, If_Not_Zero(f.Bit_Count, Video_Bit_Depth(f.Bit_Count))},
                {&d.Vid_BitRate,
                 timed && f.Size_Image ? Format_Fixed(frame_rate * double(f.Size_Image) * 8.0, 0) : std::string()},
            }}, !d.Vid_Format.empty());
        } else if (h.Type == Four_CC("auds")) {
            Append_Stream<6>({{
                {&d.Aud_Format, Audio_Codec_Name(f.Format_Tag)},
                {&d.Aud_CodecID, Format_Hex(f.Format_Tag, 4)},
                {&d.Aud_Channels, If_Not_Zero(f.Channels, Format_Unsigned(f.Channels))},
                {&d.Aud_SampleRate, If_Not_Zero(f.Samples_Per_Sec, Format_Unsigned(f.Samples_Per_Sec))},
                {&d.Aud_BitDepth, If_Not_Zero(f.Bits_Per_Sample, Format_Unsigned(f.Bits_Per_Sample))},
                // WAVEFORMATEX keeps bytes per second; the report shows bits,
                // wrapping like the 32-bit field it comes from.
                {&d.Aud_BitRate,
                 If_Not_Zero(f.Avg_Bytes_Per_Sec, Format_Unsigned(uint32_t(f.Avg_Bytes_Per_Sec * 8u)))},
            }}, !d.Aud_Format.empty());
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
    Errors_Stream << File_Name() << ": " << message << '\n';
    Errors_Text += message + '\n';
}

void Riff_Document::Information(const std::string& message)
{
    Information_Stream << File_Name() << ": " << message << '\n';
    Information_Text += message + '\n';
}

bool Riff_Document::Open(const std::string& file_name)
{
    Errors_Text.clear();
    IsParsed = false;
    bool result = true;

    Chunks.reset();   // the old tree releases its files before the new one exists
    Chunks = std::make_unique<Riff>();
    Riff_Global& global = Chunks->Global();
    global.File_Name = file_name;
    global.Input.Set_Meter(Read_Meter);

    if (!Is_Openable_Name(file_name) || !global.Input.Open(file_name, File::Mode::Read)) {
        Error("File does not exist");
        return false;
    }
    global.File_Size = global.Input.Size();   // Unknown when the system cannot tell
    Md5_Apply();

    try {
        Riff_Chunk whole_file;
        whole_file.Id = 0;
        whole_file.IsList = true;
        whole_file.Size = global.File_Size;
        whole_file.File_Offset = 0;
        whole_file.File_Offset_New = Unknown;
        Chunks->Read(std::move(whole_file));
        if (global.Stream_Headers.size() != global.Stream_Formats.size())
            throw exception_read_chunk("Coherency problem during strl parsing");
        IsParsed = true;
    } catch (const exception_read_chunk& e) {
        Error(e.what());
    } catch (const std::exception& e) {
        Error(e.what());
        result = false;
    } catch (...) {
        // Nothing in the engine throws anything else; the handler still
        // never lets an exception reach the batch run.
        Error("Internal error");
        result = false;
    }
    global.Input.Close();
    // The counter belongs to the caller of this opening; a save reads
    // through the same file object later.
    global.Input.Set_Meter(nullptr);

    if (!IsParsed) return result;

    if (global.NoPadding_Corrected) Information("no-padding correction");
    Md5_Generation();
    Md5_Verification();
    Md5_Embedding();

    Format = global.Dmlh_Seen ? "AVI (OpenDML)" : "AVI";
    Duration.clear();
    if (global.Avih_Info) {
        const Avih_Record& avih = *global.Avih_Info;
        const double ms = double(avih.Total_Frames) * double(avih.MicroSec_Per_Frame) / 1000.0;
        Duration = Duration_Text(int64_t(std::floor(ms + 0.5)));
    }
    Stream_Texts(*this, global);
    return result;
}

bool Riff_Document::Is_Changed() const
{
    if (!Chunks) return false;
    return Any_Changed(*this, Chunk_Fields) || Any_Changed(*this, Tdat_Fields) || Any_Changed(*this, Info_Fields);
}

} // namespace korvel
