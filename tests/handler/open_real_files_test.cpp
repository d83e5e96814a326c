// SPDX-License-Identifier: Apache-2.0
// Opening files made by ffmpeg: the technical values must agree with what
// ffprobe reads from the same file.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Real_Files.h"

namespace korvel {
namespace {

using namespace korvel::test;

std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? " / " : "") + entries[i];
    return text;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> entries;
    size_t start = 0;
    for (size_t at; (at = text.find(" / ", start)) != std::string::npos; start = at + 3)
        entries.push_back(text.substr(start, at - start));
    entries.push_back(text.substr(start));
    return entries;
}

// "25/1" -> "25.000"; ffprobe gives "0/0" when there is no rate.
std::string Rate_Text(const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    const double num = std::strtod(fraction.substr(0, slash).c_str(), nullptr);
    const double den = std::strtod(fraction.substr(slash + 1).c_str(), nullptr);
    if (num == 0 || den == 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", num / den);
    return text;
}

// ffprobe's codec_tag is the little-endian value of the four bytes; the
// report shows them as characters, or as "0x" and eight digits for code 0.
std::string Video_Tag_Text(const std::string& tag_string, const std::string& tag)
{
    if (tag_string.find('[') == std::string::npos) return tag_string;
    if (std::strtoul(tag.c_str(), nullptr, 16) == 0) return "0x00000000";
    return "?" + tag_string;
}

std::string Audio_Tag_Text(const std::string& tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04lX", std::strtoul(tag.c_str(), nullptr, 16));
    return text;
}

std::string Non_Zero(const std::string& value) { return value == "0" ? "" : value; }

struct Expected_Streams {
    std::vector<std::string> Width, Height, Rate, Video_Tag;
    std::vector<std::string> Audio_Tag, Channels, Sample_Rate, Bits;
};

Expected_Streams Probe(const std::string& path, Real kind)
{
    Expected_Streams e;
    for (int i = 0;; ++i) {
        const std::string type = Probe_Stream(path, i, "codec_type");
        if (type.empty()) break;
        if (type == "video") {
            e.Width.push_back(Probe_Stream(path, i, "width"));
            e.Height.push_back(Probe_Stream(path, i, "height"));
            e.Rate.push_back(Rate_Text(Probe_Stream(path, i, "r_frame_rate")));
            e.Video_Tag.push_back(Video_Tag_Text(Probe_Stream(path, i, "codec_tag_string"),
                                                 Probe_Stream(path, i, "codec_tag")));
        } else if (type == "audio") {
            // ffprobe names a WAVEFORMATEXTENSIBLE stream by its sub-format; the
            // file's own tag, which the report shows, is 0xFFFE.
            const std::string tag = Audio_Tag_Text(Probe_Stream(path, i, "codec_tag"));
            e.Audio_Tag.push_back(kind == Real::Ffv1_Pcm24 ? "FFFE" : tag);
            e.Channels.push_back(Probe_Stream(path, i, "channels"));
            e.Sample_Rate.push_back(Probe_Stream(path, i, "sample_rate"));
            e.Bits.push_back(Non_Zero(Probe_Stream(path, i, "bits_per_sample")));
        }
    }
    return e;
}

const Real_Info& Catalog_Entry(Real kind)
{
    for (const Real_Info& info : Real_Catalog())
        if (info.Kind == kind) return info;
    throw std::logic_error("kind missing from the catalog");
}

// "HH:MM:SS.mmm" in seconds.
double Duration_Seconds(const std::string& text)
{
    return std::stod(text.substr(0, 2)) * 3600 + std::stod(text.substr(3, 2)) * 60 + std::stod(text.substr(6));
}

void Check_Real_File(Real kind)
{
    std::string why;
    const std::string path = Real_File(kind, &why);
    if (path.empty()) GTEST_SKIP() << why;
    SCOPED_TRACE(path);

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    EXPECT_EQ(doc.Errors_Text(), "");
    EXPECT_EQ(doc.Format, kind == Real::OpenDML ? "AVI (OpenDML)" : "AVI");
    // The frames at ffprobe's frame rate (40 ms a frame at 25 fps). The frame
    // count is ffprobe's: the MPEG-4 file gets one frame more than the recipe
    // asks for.
    if (Catalog_Entry(kind).Frames) {
        const std::string frames = Probe_Stream(path, 0, "nb_frames");
        EXPECT_NEAR(std::stol(frames), Catalog_Entry(kind).Frames, 1);
        const std::string rate = Probe_Stream(path, 0, "r_frame_rate");
        const double frame_ms = 1000.0 * std::stod(rate.substr(rate.find('/') + 1)) / std::stod(rate);
        EXPECT_EQ(doc.Duration, Duration_Text(int64_t(std::llround(double(std::stol(frames)) * frame_ms))));
    } else {
        // Without video the audio tells the duration (it was 00:00:00.000).
        // ffprobe counts the audio packets, whose last one may run over the
        // data: within one packet of 2048 samples at 48 kHz.
        const double probed = std::stod(Probe_Stream(path, 0, "duration"));
        EXPECT_NE(doc.Duration, "00:00:00.000");
        EXPECT_NEAR(Duration_Seconds(doc.Duration), probed, 2048.0 / 48000.0) << doc.Duration;
    }

    const Expected_Streams e = Probe(path, kind);
    EXPECT_EQ(doc.Vid_Width, Joined(e.Width));
    EXPECT_EQ(doc.Vid_Height, Joined(e.Height));
    EXPECT_EQ(doc.Vid_FrameRate, Joined(e.Rate));
    EXPECT_EQ(doc.Vid_CodecID, Joined(e.Video_Tag));
    EXPECT_EQ(doc.Aud_CodecID, Joined(e.Audio_Tag));
    EXPECT_EQ(doc.Aud_Channels, Joined(e.Channels));
    EXPECT_EQ(doc.Aud_SampleRate, Joined(e.Sample_Rate));
    // ffprobe knows no sample size for coded audio (AC-3, MP3); there the
    // entry is whatever the muxer put into the header, and is not compared.
    const std::vector<std::string> bits = Split(doc.Aud_BitDepth);
    ASSERT_EQ(bits.size(), std::max<size_t>(e.Bits.size(), 1));
    for (size_t i = 0; i < e.Bits.size(); ++i) {
        if (!e.Bits[i].empty()) {
            EXPECT_EQ(bits[i], e.Bits[i]) << "audio stream " << i;
        }
    }
}

class Open_Real_File : public ::testing::TestWithParam<Real> {};

TEST_P(Open_Real_File, Technical_Values_Agree_With_Ffprobe)
{
    Check_Real_File(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Small, Open_Real_File, ::testing::ValuesIn(Small_Reals()),
                         [](const ::testing::TestParamInfo<Real>& info) {
                             const std::string name = Catalog_Entry(info.param).Name;
                             return name.substr(0, name.find('.'));
                         });

TEST(Open_Real_File_Large, OpenDml_Technical_Values_Agree_With_Ffprobe)
{
    Check_Real_File(Real::OpenDML);
}

TEST(Open_Real_File_Named, Known_Codec_Names)
{
    const struct {
        Real kind;
        const char* video;
        const char* audio;
    } cases[] = {
        {Real::Mjpeg_Pcm, "JPEG", "PCM"},
        {Real::H264_Ac3, "AVC", "AC-3"},
        {Real::Xvid_Mp3, "MPEG-4 Visual", "MPEG Audio"},
        {Real::Dv, "DV", "PCM"},
        {Real::Bgr24, "RGB", ""},
        {Real::Two_Audio, "JPEG", "PCM / PCM"},
    };
    for (const auto& c : cases) {
        std::string why;
        const std::string path = Real_File(c.kind, &why);
        if (path.empty()) GTEST_SKIP() << why;
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        EXPECT_EQ(doc.Vid_Format, c.video) << path;
        EXPECT_EQ(doc.Aud_Format, c.audio) << path;
    }
}

} // namespace
} // namespace korvel
