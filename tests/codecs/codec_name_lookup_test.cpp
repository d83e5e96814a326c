// SPDX-License-Identifier: Apache-2.0
// Naming a video compression code or an audio format tag through the built-in tables.
#include "codecs/Codec_Tables.h"
#include "util/Four_CC.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel {
namespace {

struct Video_Case {
    uint32_t compression;
    const char* name;
};

TEST(Video_Codec_Name, Names_Codes_By_Their_Text_Form)
{
    const Video_Case cases[] = {
        // BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS are numbers, not characters.
        {0, "RGB"},
        {1, "RLE"},
        {2, "RLE"},
        {3, "RGB"},
        {4, ""},
        {Four_CC("DIVX"), "MPEG-4 Visual"},
        {Four_CC("DX50"), "MPEG-4 Visual"},
        {Four_CC("XVID"), "MPEG-4 Visual"},
        {Four_CC("dvsd"), "DV"},
        {Four_CC("H264"), "AVC"},
        {Four_CC("h264"), "AVC"},
        {Four_CC("avc1"), "AVC"},
        {Four_CC("CVID"), "Cinepack"},
        {Four_CC("cvid"), "Cinepack"},
        {Four_CC("SEGA"), "Cinepak"},
        // Present in the table with an empty name, and absent altogether.
        {Four_CC("WV1F"), ""},
        {Four_CC("WVP2"), ""},
        {Four_CC("ABCD"), ""},
        // Case matters: only the upper-case form of this one is known.
        {Four_CC("xvid"), ""},
        // Spaces are part of the key.
        {Four_CC(" JPG"), "JPEG"},
        {Four_CC("Y8  "), "GrayScale"},
        {Four_CC("DIB "), "RGB"},
        {Four_CC(" RGB"), "RGB"},
        {Four_CC("JPG "), ""},
        // A zero last byte gives a three-character key, a different row from the spaced one.
        {Four_CC("JPG\0"), "JPEG"},
        {Four_CC("PNG\0"), "PNG"},
        {Four_CC("RL4\0"), "RLE"},
        {Four_CC("RL8\0"), "RLE"},
        // Codes that fall back to the hexadecimal form match no row.
        {0x4A500700, ""},
        {0x00475050, ""},
        {Four_CC("JP\0\0"), ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Video_Codec_Name(c.compression), c.name) << "code 0x" << std::hex << c.compression;
}

uint32_t Code_Of_Key(const std::string& key)
{
    if (key.size() == 10 && key.compare(0, 2, "0x") == 0)
        return uint32_t(std::stoul(key.substr(2), nullptr, 16));
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < key.size() ? uint8_t(key[i]) : 0);
    return code;
}

// Every key must be the text form of some code, or its row can never be found.
TEST(Video_Codec_Name, Reaches_The_First_Row_Of_Every_Key)
{
    const Codec_Table& table = Video_Codec_Table();
    for (auto row = table.begin(); row != table.end(); row = table.upper_bound(row->first))
        EXPECT_EQ(Video_Codec_Name(Code_Of_Key(std::string(row->first))), row->second.at(1)) << "key \"" << row->first << "\"";
}

struct Audio_Case {
    uint16_t tag;
    const char* name;
};

TEST(Audio_Codec_Name, Names_Tags_By_Their_Hexadecimal_Form)
{
    const Audio_Case cases[] = {
        {0x0001, "PCM"},
        {0x0055, "MPEG Audio"},
        {0x2000, "AC-3"},
        {0xFFFE, "Extensible"},
        // Several rows share these tags; the first one names it.
        {0x0042, "G.723.1"},
        {0x0135, "KELVIN"},
        {0x0140, "ADPCM"},
        {0x0000, ""},
        {0x000A, "WMA"},
        {0x000C, "MPEG Audio"},
        {0x00FF, "AAC"},
        {0x0AAC, "AAC"},
        {0xF1AC, "FLAC"},
        {0xFFFF, "In Development"},
        {0x000F, ""},
        {0x1234, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Audio_Codec_Name(c.tag), c.name) << "tag 0x" << std::hex << c.tag;
}

TEST(Audio_Codec_Name, Every_Tag_Finds_Exactly_The_Hexadecimal_Keys)
{
    const Codec_Table& table = Audio_Codec_Table();
    std::set<std::string> named;
    size_t named_tags = 0;
    for (uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
        const std::string name = Audio_Codec_Name(uint16_t(tag));
        if (name.empty())
            continue;
        ++named_tags;
        named.insert(name);
    }
    // 236 keys: four GUIDs, and tag 0 whose name is empty.
    EXPECT_EQ(named_tags, 231u);
    // These names stand only in rows keyed by a GUID, which a tag never reaches.
    EXPECT_EQ(named.count("WaveFormatEx"), 0u);
    EXPECT_EQ(named.count("DSound"), 0u);

    for (auto row = table.begin(); row != table.end(); row = table.upper_bound(row->first)) {
        if (row->first.find('-') != std::string::npos)
            continue;
        const auto tag = uint16_t(std::stoul(std::string(row->first), nullptr, 16));
        EXPECT_EQ(Audio_Codec_Name(tag), row->second.at(1)) << "key \"" << row->first << "\"";
    }
}

} // namespace
} // namespace korvel
