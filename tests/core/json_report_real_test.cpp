// SPDX-License-Identifier: Apache-2.0
// The JSON report on files made by ffmpeg, read back with a JSON parser and
// compared cell by cell with the technical and core CSV reports of the same
// run; the figures only the JSON carries are checked against ffprobe and
// against the bytes of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "riff/avi/Info_Codes.h"
#include "support/Csv_Rows.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

using nlohmann::json;

std::string Text_Of(const std::string& path)
{
    const Bytes bytes = Read_All(path);
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of a JSON string that the report wrote byte per character.
std::string Latin1_Bytes(const std::string& utf8)
{
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += char(c);
        } else {
            EXPECT_TRUE((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) << "not below U+0100: " << utf8;
            if (i + 1 >= utf8.size()) break;
            bytes += char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
    return bytes;
}

// The text of a member as the file holds it, undoing the byte per character
// form where the object lists it.
std::string Bytes_At(const json& file, const std::string& pointer)
{
    const json& value = file.at(json::json_pointer(pointer));
    const std::string text = value.get<std::string>();
    for (const json& listed : file.at("latin1"))
        if (listed.get<std::string>() == pointer) return Latin1_Bytes(text);
    return text;
}

// A value as a CSV cell shows it: null is empty, a number has the CSV's form.
std::string Cell_Of(const json& value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) return Format_Unsigned(value.get<uint64_t>());
    if (value.is_number_float()) return Format_Fixed(value.get<double>(), 3);
    ADD_FAILURE() << "unexpected value " << value.dump();
    return {};
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
}

// The " / " list of one member over the streams of one kind.
std::string Stream_Cell(const json& file, const std::string& kind, const std::string& member)
{
    std::vector<std::string> parts;
    for (const json& stream : file.at("streams"))
        if (stream.at("kind") == kind) parts.push_back(Cell_Of(stream.at(member)));
    return Joined(parts, " / ");
}

// The digests over every stream; a file without any gives the empty text.
std::string Digest_Cell(const json& file, const std::string& member)
{
    std::vector<std::string> parts;
    bool any = false;
    for (const json& stream : file.at("streams")) {
        parts.push_back(Cell_Of(stream.at(member)));
        any = any || !parts.back().empty();
    }
    return any ? Joined(parts, " / ") : std::string();
}

std::string Lines_Cell(const json& file, const std::string& member)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < file.at(member).size(); ++i)
        lines.push_back(Bytes_At(file, "/" + member + "/" + std::to_string(i)));
    return Joined(lines, "\n");
}

// Column name -> how the JSON object gives that cell.
std::string Technical_Cell(const json& file, const std::string& column)
{
    struct Stream_Column {
        const char* Column;
        const char* Kind;
        const char* Member;
    };
    static const Stream_Column Stream_Columns[] = {
        {"Vid Format", "video", "format"},
        {"Vid CodecID", "video", "codec_id"},
        {"Vid FrameRate", "video", "frame_rate"},
        {"Vid Width", "video", "width"},
        {"Vid Height", "video", "height"},
        {"Vid BitDepth", "video", "bit_depth"},
        {"Vid BitRate", "video", "bit_rate"},
        {"Aud Format", "audio", "format"},
        {"Aud CodecID", "audio", "codec_id"},
        {"Aud Channels", "audio", "channels"},
        {"Aud SampleRate", "audio", "sample_rate"},
        {"Aud BitDepth", "audio", "bit_depth"},
        {"Aud BitRate", "audio", "bit_rate"},
    };
    for (const Stream_Column& c : Stream_Columns)
        if (column == c.Column) return Stream_Cell(file, c.Kind, c.Member);
    if (column == "FileName") return Bytes_At(file, "/file_name");
    if (column == "FileSize") return Cell_Of(file.at("file_size"));
    if (column == "Format") return Cell_Of(file.at("format"));
    if (column == "Duration") return Cell_Of(file.at("duration"));
    if (column == "UnprocessedChunks") {
        std::vector<std::string> ids;
        for (const json& id : file.at("unprocessed_chunks")) ids.push_back(id.get<std::string>());
        return Joined(ids, " ");
    }
    if (column == "MD5Stored") return Digest_Cell(file, "md5_stored");
    if (column == "MD5Generated") return Digest_Cell(file, "md5_generated");
    if (column == "Errors") return Lines_Cell(file, "errors");
    if (column == "Information") return Lines_Cell(file, "information");
    const json& presence = file.at("presence");
    if (presence.contains(column)) return presence.at(column).is_null() ? "" : presence.at(column) ? "Yes"
                                                                                                   : "No";
    ADD_FAILURE() << "column without a JSON member: " << column;
    return {};
}

struct Reports {
    std::vector<std::vector<std::string>> Technical, Core;
    json Document;
    std::string Console;
};

// One run writing all three report files, then one writing the JSON to the console.
Reports Run_Reports(const std::string& path, const Temp_Dir& dir, bool md5)
{
    const std::string tech = dir.File("tech.csv"), core = dir.File("core.csv"), json_file = dir.File("r.json");
    std::vector<std::string> args = {"--out-tech=" + tech, "--out-core=" + core, "--out-json=" + json_file};
    if (md5) args.push_back("--md5-generate");
    args.push_back(path);
    const Cli_Result run = Run_Front_End(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    Reports reports;
    reports.Technical = Csv_Rows(Text_Of(tech), "\r\n");
    reports.Core = Csv_Rows(Text_Of(core), "\r\n");
    const std::string text = Text_Of(json_file);
    try {
        reports.Document = json::parse(text);
    } catch (const json::exception& e) {
        ADD_FAILURE() << e.what() << "\n"
                      << text;
    }
    args.erase(args.begin(), args.begin() + 3);
    args.insert(args.begin(), "--out-json");
    reports.Console = Run_Front_End(args).Out;
    // The file and the console get the same document.
    EXPECT_EQ(reports.Console, text);
    return reports;
}

void Expect_Same_As_Csv(const Reports& r, const json& file)
{
    ASSERT_EQ(r.Technical.size(), 2u);
    ASSERT_EQ(r.Core.size(), 2u);
    const std::vector<std::string>& tech_columns = r.Technical[0];
    for (size_t i = 0; i < tech_columns.size(); ++i) {
        SCOPED_TRACE(tech_columns[i]);
        EXPECT_EQ(Technical_Cell(file, tech_columns[i]), i < r.Technical[1].size() ? r.Technical[1][i] : "");
    }
    const std::vector<std::string>& core_columns = r.Core[0];
    EXPECT_EQ(Bytes_At(file, "/file_name"), r.Core[1][0]);
    // Beyond the CSV columns, the other INFO fields that the file holds.
    size_t others = 0;
    for (const char* name : Info_Other_Fields)
        if (file.at("core").contains(name)) {
            EXPECT_NE(file.at("core").at(name), "") << name;
            ++others;
        }
    EXPECT_EQ(file.at("core").size(), core_columns.size() - 1 + others);
    for (size_t i = 1; i < core_columns.size(); ++i) {
        SCOPED_TRACE(core_columns[i]);
        EXPECT_EQ(Bytes_At(file, "/core/" + core_columns[i]), i < r.Core[1].size() ? r.Core[1][i] : "");
    }
}

// Packets and their bytes per stream as ffprobe demuxes them. ffprobe drops
// the empty chunks that stand for repeated frames; the index counts them.
struct Probed_Stream {
    uint64_t Packets = 0;
    uint64_t Bytes = 0;
};
std::vector<Probed_Stream> Probe_Packets(const std::string& path, size_t streams)
{
    const std::string out = Run("ffprobe -v error -show_entries packet=stream_index,size -of csv=p=0 "
                                + Shell_Quote(path));
    std::vector<Probed_Stream> probed(streams);
    for (const std::vector<std::string>& row : Csv_Rows(out, "\n")) {
        if (row.size() < 2) continue;
        const size_t stream = std::stoul(row[0]);
        if (stream >= streams) continue;
        ++probed[stream].Packets;
        probed[stream].Bytes += std::stoull(row[1]);
    }
    return probed;
}

uint32_t U32_At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Each filler range starts with the filler's header and spans its body.
void Expect_Fillers_In_File(const std::string& path, const json& file)
{
    std::ifstream in(path, std::ios::binary);
    for (const json& filler : file.at("fillers")) {
        const uint64_t offset = filler.at("offset"), size = filler.at("size");
        std::string header(8, '\0');
        in.seekg(std::streamoff(offset));
        in.read(&header[0], 8);
        ASSERT_TRUE(in) << offset;
        EXPECT_EQ(header.substr(0, 4), filler.at("id").get<std::string>());
        const uint64_t body = U32_At(header, 4);
        EXPECT_EQ(size, 8 + body + (body & 1)) << offset;
    }
}

// What only the JSON carries, against ffprobe, the catalogue and the file.
void Expect_Extra_Members(const Real_Info& info, const std::string& path, const json& file)
{
    EXPECT_EQ(file.at("open_dml"), info.Kind == Real::OpenDML);
    const json& streams = file.at("streams");
    if (info.Frames) {
        // The first stream is the video: its index count is its length.
        EXPECT_EQ(file.at("frame_count"), streams[0].at("length"));
        EXPECT_GE(file.at("frame_count").get<uint64_t>(), uint64_t(info.Frames));
    } else {
        EXPECT_TRUE(file.at("frame_count").is_null());
    }
    const std::vector<Probed_Stream> probed = Probe_Packets(path, streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        const json& stream = streams[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(stream.at("index"), i);
        EXPECT_EQ(stream.at("data_bytes"), probed[i].Bytes);
        EXPECT_GE(stream.at("chunk_count").get<uint64_t>(), probed[i].Packets);
        EXPECT_GT(probed[i].Packets, 0u);
        // Constant-rate PCM: the measured rate is the declared one.
        if (stream.at("format") == "PCM")
            EXPECT_EQ(stream.at("measured_bit_rate"), stream.at("bit_rate"));
        else
            EXPECT_GT(stream.at("measured_bit_rate").get<uint64_t>(), 0u);
    }
    EXPECT_FALSE(file.at("fillers").empty());
    Expect_Fillers_In_File(path, file);
}

TEST(Json_Report_Real_Files, Matches_The_Csv_Reports_On_Every_File)
{
    for (const Real_Info& info : Real_Catalog()) {
        SCOPED_TRACE(info.Name);
        std::string why;
        const std::string path = Real_File(info.Kind, &why);
        if (path.empty()) {
            if (!info.Large) GTEST_SKIP() << why;
            continue; // no room for the large file: the small ones still count
        }
        Temp_Dir dir;
        const Reports r = Run_Reports(path, dir, true);
        ASSERT_TRUE(r.Document.is_object());
        EXPECT_EQ(r.Document.at("schema"), 1);
        EXPECT_FALSE(r.Document.at("build").get<std::string>().empty());
        ASSERT_EQ(r.Document.at("files").size(), 1u);
        const json& file = r.Document.at("files")[0];
        Expect_Same_As_Csv(r, file);
        EXPECT_TRUE(file.at("latin1").empty());
        Expect_Extra_Members(info, path, file);
        // Every stream got a digest of its own.
        for (const json& stream : file.at("streams")) EXPECT_EQ(stream.at("md5_generated").get<std::string>().size(), 32u);
    }
}

TEST(Json_Report_Real_Files, Bytes_That_Are_Not_Utf8_Come_Back_Whole)
{
    std::string why;
    const std::string source = Real_File(Real::Metadata, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("caf\xE9.avi");
    std::filesystem::copy_file(source, path);
    const std::string title = "caf\xE9 cr\xE8me \x01";
    const std::string comment = "\xC3\xA9t\xC3\xA9\r\nsecond \"line\""; // UTF-8 already
    const Cli_Result set = Run_Front_End({"--INAM=" + title, "--ICMT=" + comment, "--md5-embed", path});
    ASSERT_EQ(set.Exit, 0) << set.Err;

    const Reports r = Run_Reports(path, dir, false);
    const json& file = r.Document.at("files")[0];
    Expect_Same_As_Csv(r, file);
    EXPECT_EQ(Bytes_At(file, "/core/INAM"), title);
    EXPECT_EQ(Bytes_At(file, "/core/ICMT"), comment);
    EXPECT_EQ(file.at("core").at("ICMT"), comment);
    EXPECT_EQ(file.at("core").at("INAM"), "caf\xC3\xA9 cr\xC3\xA8me \x01");
    const std::set<std::string> latin1(file.at("latin1").begin(), file.at("latin1").end());
    EXPECT_EQ(latin1, (std::set<std::string>{"/file_name", "/core/INAM"}));
    // The embedded digests are reported per stream, next to the stream.
    for (const json& stream : file.at("streams")) EXPECT_EQ(stream.at("md5_stored").get<std::string>().size(), 32u);
}

TEST(Json_Report_Real_Files, Info_Bytes_Written_By_Ffmpeg_In_Latin1)
{
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Temp_Dir dir;
    const std::string path = dir.File("latin1.avi");
    const std::string title = "caf\xE9", comment = "na\xEFve, \xA9 1987";
    int status = -1;
    korvel::test::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -t 0.2 -c:v mjpeg -metadata title="
                          + Shell_Quote(title) + " -metadata comment=" + Shell_Quote(comment) + " " + Shell_Quote(path),
                      &status);
    ASSERT_EQ(status, 0);
    const Reports r = Run_Reports(path, dir, true);
    const json& file = r.Document.at("files")[0];
    Expect_Same_As_Csv(r, file);
    EXPECT_EQ(Bytes_At(file, "/core/INAM"), title);
    EXPECT_EQ(Bytes_At(file, "/core/ICMT"), comment);
    const std::set<std::string> latin1(file.at("latin1").begin(), file.at("latin1").end());
    EXPECT_EQ(latin1, (std::set<std::string>{"/core/INAM", "/core/ICMT"}));
}

TEST(Json_Report_Real_Files, Two_Files_In_Report_Order)
{
    std::string why;
    const std::string a = Real_File(Real::Two_Audio, &why), b = Real_File(Real::Audio_Only, &why);
    if (a.empty() || b.empty()) GTEST_SKIP() << why;
    const Cli_Result run = Run_Front_End({"--out-json", a, b});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const json document = json::parse(run.Out);
    ASSERT_EQ(document.at("files").size(), 2u);
    // Report order is the byte order of the names.
    const std::string first = std::min(a, b), second = std::max(a, b);
    EXPECT_EQ(document.at("files")[0].at("file_name"), first);
    EXPECT_EQ(document.at("files")[1].at("file_name"), second);
}

} // namespace
} // namespace korvel::test
