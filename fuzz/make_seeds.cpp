// SPDX-License-Identifier: Apache-2.0
// Writes the crafted AVI files of the seed corpus: small files built chunk by
// chunk like the test fixtures, each reaching a part of the reader and the
// writer that the ffmpeg-made seeds do not (OpenDML indexes, AVIX lists,
// every metadata chunk, fillers, odd sizes, headerless regions).
//
//   make_seeds FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/Riff_Builder.h"

using namespace korvel::test;

namespace {

Bytes Text(size_t n, char c) { return Bytes(n, c); }

Bytes Hdrl(const std::vector<Bytes>& strls, uint32_t frames = 2, const std::vector<Bytes>& extra = {})
{
    std::vector<Bytes> children = {Chunk("avih", Avih(40000, frames, uint32_t(strls.size())))};
    children.insert(children.end(), strls.begin(), strls.end());
    children.insert(children.end(), extra.begin(), extra.end());
    return List("hdrl", children);
}

// One stream with data in two "movi" lists: the super index of the stream
// names a standard index in each. Offsets are those of the layout below.
Bytes Opendml(uint8_t index_sub_type, size_t entry_size)
{
    auto ix = [&](uint64_t base) {
        Bytes b = U16(uint16_t(entry_size / 4)) + U8(index_sub_type) + U8(1) + U32(2) + Bytes("00dc") + U64(base)
                  + U32(0);
        for (uint32_t offset : {20u, 38u}) {
            b += U32(offset) + U32(10);
            if (entry_size == 12) b += U32(0);
        }
        return b;
    };
    const auto build = [&](uint64_t ix0, uint64_t ix1, uint64_t movi0, uint64_t movi1) {
        const Bytes indx = U16(4) + U8(index_sub_type) + U8(0) + U32(2) + Bytes("00dc") + Zeros(12) + U64(ix0)
                           + U32(8 + 40) + U32(2) + U64(ix1) + U32(8 + 40) + U32(2);
        const Bytes strl = List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)),
                                         Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)), Chunk("indx", indx)});
        const Bytes hdrl = Hdrl({strl, Audio_Strl()}, 4, {List("odml", {Chunk("dmlh", U32(4) + Zeros(244))})});
        return Join({Riff("AVI ", {hdrl, List("INFO", {Chunk("INAM", Text(20, 'x')), Chunk("JUNK", Zeros(40))}),
                                   Chunk("JUNK", Zeros(64)),
                                   List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("01wb", Text(7, 'p')),
                                                 Chunk("00dc", Text(10, 'b')), Chunk("ix00", ix(movi0))}),
                                   Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10) + Idx1_Entry("01wb", 0, 22, 7)
                                                     + Idx1_Entry("00dc", 0, 38, 10))}),
                     Riff("AVIX", {List("movi", {Chunk("00dc", Text(10, 'c')), Chunk("00dc", Text(10, 'd')),
                                                 Chunk("ix00", ix(movi1))})})});
    };
    // Built twice: first to learn where the chunks land.
    const Bytes draft = build(0, 0, 0, 0);
    std::vector<size_t> ix_at, movi_at;
    for (size_t at = draft.find("ix00"); at != Bytes::npos; at = draft.find("ix00", at + 1)) ix_at.push_back(at);
    for (size_t at = draft.find("movi"); at != Bytes::npos; at = draft.find("movi", at + 1)) movi_at.push_back(at - 8);
    return build(ix_at.at(0), ix_at.at(1), movi_at.at(0), movi_at.at(1));
}

Bytes With_Metadata(bool md5_first)
{
    const Bytes md5 = Chunk("MD5 ", Text(32, '\x5a'));
    std::vector<Bytes> children;
    if (md5_first) children.push_back(md5);
    children.push_back(Hdrl({Video_Strl(), Audio_Strl(44100, 1)}));
    if (!md5_first) children.push_back(md5);
    children.push_back(List("INFO", {Chunk("IARL", Bytes("US, Archive") + '\0'), Chunk("ICMT", "a\r\nb"),
                                     Chunk("ICRD", "2019-05-04"), Chunk("ISFT", "Lavf")}));
    children.push_back(List("Tdat", {Chunk("tc_A", "01:00:00:00"), Chunk("tc_O", "00:59:59:24"),
                                     Chunk("rn_A", "Reel 4"), Chunk("rn_O", "R4")}));
    children.push_back(Chunk("JUNK", Zeros(30)));
    children.push_back(List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("01wb", Text(9, 's')),
                                     List("rec ", {Chunk("00dc", Text(10, 'b')), Chunk("01wb", Text(9, 't'))})}));
    children.push_back(Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10) + Idx1_Entry("01wb", 0, 22, 9)));
    children.push_back(Chunk("_PMX", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    children.push_back(Chunk("aXML", "<ebuCoreMain/>"));
    children.push_back(Chunk("iXML", "<BWFXML/>"));
    return Riff("AVI ", children);
}

struct Seed {
    const char* Name;
    Bytes Data;
};

std::vector<Seed> Seeds()
{
    const Bytes strls = Hdrl({Video_Strl()});
    return {
        {"minimal.avi", Minimal_Avi()},
        {"minimal_odd_frames.avi", Minimal_Avi({}, 3, 9)},
        {"metadata.avi", With_Metadata(false)},
        {"md5_before_hdrl.avi", With_Metadata(true)},
        {"opendml.avi", Opendml(0, 8)},
        {"opendml_field_index.avi", Opendml(1, 12)},
        // An absolute legacy index: offsets count from the start of the file.
        {"idx1_absolute.avi",
         Riff("AVI ", {strls, List("movi", {Chunk("00dc", Text(10, 'a'))}), Chunk("idx1", Idx1_Entry("00dc", 0x10, 224, 10))})},
        // Zeros where a chunk id belongs: the rest of the list has no header.
        {"headerless_region.avi",
         Riff("AVI ", {strls, List("movi", {Chunk("00dc", Text(10, 'a'))}), Zeros(40)}) + Zeros(24)},
        // Metadata behind the legacy index, at the very end of the file.
        {"metadata_at_end.avi",
         Riff("AVI ", {strls, List("movi", {Chunk("00dc", Text(10, 'a'))}), Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10)),
                       List("INFO", {Chunk("INAM", Text(101, 'n'))})})},
        // An unknown top-level list and chunks the reader does not know.
        {"unknown_chunks.avi",
         Join({Riff("AVI ", {Hdrl({Video_Strl()}, 2, {Chunk("vprp", Zeros(20))}), Chunk("strd", Zeros(3)),
                             List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("00pc", Zeros(4))})}),
               List("XYZW", {Chunk("abcd", Zeros(5))}, "RIFF")})},
        // A missing padding byte after an odd chunk.
        {"no_padding.avi",
         Riff("AVI ", {strls, List("INFO", {Chunk("INAM", "odd", false), Chunk("IART", "Ada")}),
                       List("movi", {Chunk("00dc", Text(10, 'a'))})})},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : Seeds()) Write_All(std::string(argv[1]) + "/" + seed.Name, seed.Data);
    return 0;
}
