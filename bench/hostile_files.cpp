// SPDX-License-Identifier: Apache-2.0
// Writes the small AVI files built to make a reader work hard, for bench/run:
//
//   hostile_files FOLDER
//
// FOLDER/super_index.avi (2.4 MB): one video stream whose super index has
// 100,000 entries, each naming one of the 100,000 empty data chunks of the
// "movi" list.
// FOLDER/standard_indexes.avi (4.8 MB): the same super index naming 100,000
// standard index chunks (without entries) in "movi", after one data chunk.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/File.h"

namespace {

constexpr uint32_t Entries = 100000;

using Bytes = std::string;

Bytes U16(uint16_t v) { return Bytes{char(v & 0xFF), char(v >> 8)}; }
Bytes U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
Bytes U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }

Bytes Chunk(const char* id, const Bytes& body)
{
    return Bytes(id, 4) + U32(uint32_t(body.size())) + body + (body.size() % 2 ? Bytes(1, '\0') : Bytes());
}

Bytes List(const char* word, const char* type, const Bytes& children)
{
    return Bytes(word, 4) + U32(uint32_t(4 + children.size())) + Bytes(type, 4) + children;
}

// Main header, stream header, BITMAPINFOHEADER of a 16x16 RGB stream at
// 25 frames per second, and a super index with one entry per position.
Bytes Header_List(const std::vector<uint64_t>& positions)
{
    Bytes avih = U32(40000) + Bytes(12, '\0') + U32(Entries) + U32(0) + U32(1) + U32(0) + U32(16) + U32(16)
                 + Bytes(16, '\0');
    Bytes strh = Bytes("vidsDIB ", 8) + Bytes(12, '\0') + U32(1) + U32(25) + Bytes(28, '\0');
    Bytes strf = U32(40) + U32(16) + U32(16) + U16(1) + U16(24) + Bytes(24, '\0');
    Bytes indx = U16(4) + Bytes(2, '\0') + U32(uint32_t(positions.size())) + "00dc" + Bytes(12, '\0');
    for (uint64_t position : positions) indx += U64(position) + U32(32) + U32(1);
    const Bytes strl = List("LIST", "strl", Chunk("strh", strh) + Chunk("strf", strf) + Chunk("indx", indx));
    return List("LIST", "hdrl", Chunk("avih", avih) + strl);
}

// `lead` comes first in "movi"; the super index names the `Entries` copies
// of `named` that follow it.
Bytes Named_Chunks_File(const Bytes& lead, const Bytes& named)
{
    const uint64_t first = 12 + Header_List(std::vector<uint64_t>(Entries, 0)).size() + 12 + lead.size();
    std::vector<uint64_t> positions;
    Bytes movi = lead;
    for (uint32_t i = 0; i < Entries; ++i) {
        positions.push_back(first + uint64_t(i) * named.size());
        movi += named;
    }
    return List("RIFF", "AVI ", Header_List(positions) + List("LIST", "movi", movi));
}

bool Write(const std::string& path, const Bytes& bytes)
{
    korvel::File file;
    if (!file.Open(path, korvel::File::Mode::Create_Replace) || file.Write(bytes.data(), bytes.size()) != bytes.size()) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes empty_ix = Chunk("ix00", U16(2) + Bytes(1, '\0') + Bytes(1, '\1') + U32(0) + "00dc" + Bytes(12, '\0'));
    const bool written = Write(folder + "/super_index.avi", Named_Chunks_File(Bytes(), Chunk("00dc", Bytes())))
                         && Write(folder + "/standard_indexes.avi", Named_Chunks_File(Chunk("00dc", "abcd"), empty_ix));
    return written ? 0 : 1;
}
