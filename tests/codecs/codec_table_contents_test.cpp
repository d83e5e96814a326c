// SPDX-License-Identifier: Apache-2.0
// The built-in tables: their text format, every line of it a row, and a sample of rows that must be there.
#include "codecs/Codec_Table_Text.h"
#include "codecs/Codec_Tables.h"

#include <gtest/gtest.h>

#include <utility>

namespace korvel {
namespace {

struct Table_Shape {
    const char* label;
    const Codec_Table& (*table)();
    std::string_view (*text)();
    size_t min_fields;
    size_t max_fields;
};

const Table_Shape Shapes[] = {
    {"video", Video_Codec_Table, Video_Codec_Table_Text, 4, 11},
    {"audio", Audio_Codec_Table, Audio_Codec_Table_Text, 2, 7},
};

class Codec_Table_Shape : public ::testing::TestWithParam<Table_Shape> {};

TEST_P(Codec_Table_Shape, Every_Row_Has_Its_Key_First_And_A_Field_Count_In_Range)
{
    for (const auto& row : GetParam().table()) {
        EXPECT_EQ(row.second.front(), row.first);
        EXPECT_GE(row.second.size(), GetParam().min_fields) << "key \"" << row.first << "\"";
        EXPECT_LE(row.second.size(), GetParam().max_fields) << "key \"" << row.first << "\"";
    }
}

TEST_P(Codec_Table_Shape, Text_Is_Printable_Ascii_In_Line_Feed_Ended_Rows)
{
    const std::string_view text = GetParam().text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    size_t lines = 0;
    for (const char c : text) {
        if (c == '\n') {
            ++lines;
            continue;
        }
        EXPECT_TRUE(c >= 0x20 && c < 0x7F && c != '"') << "byte " << int(uint8_t(c));
    }
    // Every line is a row: nothing in the text is silently skipped.
    EXPECT_EQ(lines, GetParam().table().size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Codec_Table_Shape, ::testing::ValuesIn(Shapes),
    [](const ::testing::TestParamInfo<Table_Shape>& info) { return std::string(info.param.label); });

std::vector<std::string> Names_Of_Key(const Codec_Table& table, const std::string& key)
{
    std::vector<std::string> names;
    const auto range = table.equal_range(key);
    for (auto row = range.first; row != range.second; ++row)
        names.emplace_back(row->second.at(1));
    return names;
}

using Key_Names = std::pair<std::string, std::vector<std::string>>;

TEST(Audio_Codec_Table, Shared_Tags_Keep_Their_Rows_In_Order)
{
    const Key_Names cases[] = {
        {"42", {"G.723.1", "ADPCM", "G.729"}},
        {"135", {"KELVIN", "AMR"}},
        {"140", {"ADPCM", "CELP68", "CELP54"}},
        {"0", {""}},
        {"1", {"PCM"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names_Of_Key(Audio_Codec_Table(), c.first), c.second) << "key " << c.first;
}

using Key_Name = std::pair<const char*, const char*>;

void Expect_Rows(const Codec_Table& table, const std::vector<Key_Name>& cases)
{
    for (const auto& c : cases) {
        const auto row = table.lower_bound(c.first);
        ASSERT_TRUE(row != table.end() && row->first == c.first) << "missing key \"" << c.first << "\"";
        EXPECT_EQ(row->second.at(1), c.second) << "key \"" << c.first << "\"";
    }
}

TEST(Video_Codec_Table, Holds_Keys_With_Spaces_Numeric_And_Short_Keys)
{
    Expect_Rows(Video_Codec_Table(), {
                                         {" BIT", "RGB"},
                                         {" JPG", "JPEG"},
                                         {" PNG", "PNG"},
                                         {" RAW", "RGB"},
                                         {" raw", "RGB"},
                                         {" RGB", "RGB"},
                                         {" RL4", "RLE"},
                                         {" RL8", "RLE"},
                                         {"AMR ", "AMR"},
                                         {"AVR ", "JPEG"},
                                         {"BGR ", "RGB"},
                                         {"BIT ", "RGB"},
                                         {"DIB ", "RGB"},
                                         {"DVC ", "DV"},
                                         {"DVL ", "DV"},
                                         {"DVR ", "MPEG Video"},
                                         {"IAN ", "Indeo 4"},
                                         {"IMG ", "YUV"},
                                         {"RAW ", "RGB"},
                                         {"raw ", "RGB"},
                                         {"RGB ", "RGB"},
                                         {"RLE ", "RLE"},
                                         {"RVX ", "RDX"},
                                         {"smc ", "SMC"},
                                         {"TGA ", "TGA"},
                                         {"Y8  ", "GrayScale"},
                                         {"U<Y ", "YUV"},
                                         {"0x00000000", "RGB"},
                                         {"0x00000001", "RLE"},
                                         {"0x00000002", "RLE"},
                                         {"0x00000003", "RGB"},
                                         {"JPG", "JPEG"},
                                         {"PNG", "PNG"},
                                         {"RL4", "RLE"},
                                         {"RL8", "RLE"},
                                     });
}

TEST(Video_Codec_Table, Holds_A_Sample_Of_Four_Character_Keys)
{
    Expect_Rows(Video_Codec_Table(), {
                                         {"U<YA", "YUV"},
                                         {"RAV_", "MPEG-1"},
                                         {"Q1.0", "QPEG 1.0"},
                                         {"Q1.1", "QPEG 1.1"},
                                         {"FLIC", "FLI/FLC"},
                                         {"DXTn", "DirectX TC"},
                                         {"DXTN", "DirectX TC"},
                                         {"Ljpg", "JPEG"},
                                         {"mJPG", "JPEG"},
                                         {"kpcd", "Photo CD"},
                                         {"v210", "YUV"},
                                         {"V210", "YUV"},
                                         {"MP2v", "MPEG Video"},
                                         {"WV1F", ""},
                                         {"WVP2", ""},
                                         {"SVQ3", "AVC"},
                                         {"GM40", "GeoVision Advanced MPEG-4"},
                                         {"IFO9", "YUV"},
                                         {"IF09", "H.261"},
                                         {"DVX1", "DVX 1 SP"},
                                         {"VX1K", "DVX 1 S"},
                                         {"Y800", "GrayScale"},
                                         {"2VUY", "YUV"},
                                         {"3IVX", "MPEG-4 Visual"},
                                         {"1978", "RGB"},
                                         {"SPLC", "ACM audio"},
                                         {"MWV1", "Aware Motion Wavelets"},
                                         {"ULRA", "RGBA"},
                                         {"ABYR", "Kensigton low"},
                                         {"ZYGO", "ZyGo"},
                                         {"WINX", "Winnov"},
                                         {"WNV1", "WinNov"},
                                         {"SEG4", "Cinepak"},
                                     });
}

TEST(Audio_Codec_Table, Holds_A_Sample_Of_Tags_And_The_Guid_Rows)
{
    Expect_Rows(Audio_Codec_Table(), {
                                         {"3B", "ADPCM"},
                                         {"8AE", "LiteWave"},
                                         {"AAC", "AAC"},
                                         {"F1AC", "FLAC"},
                                         {"FFFF", "In Development"},
                                         {"A109", "Speex"},
                                         {"1FC4", "ALF2CD"},
                                         {"681", "TPC"},
                                         {"5756", "WavPack"},
                                         {"C", "MPEG Audio"},
                                         {"58CB7144-23E9-BFAA-A119-FFFA01E4CE62", "Atrac3"},
                                         {"AD98D184-AAC3-11D0-A41C-00A0C9223196", "VC"},
                                         {"05589F81-C356-11CE-BF01-00AA0055595A", "WaveFormatEx"},
                                         {"518590A2-A184-11D0-8522-00C04FD9BAF3", "DSound"},
                                     });
}

} // namespace
} // namespace korvel
