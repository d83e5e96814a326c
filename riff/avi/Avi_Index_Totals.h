// SPDX-License-Identifier: Apache-2.0
// Figures read from a file's indexes and its chunk tree without touching the
// audio and video data: how many data chunks and bytes each stream has, and
// where the fillers lie.
#pragma once

#include <cstdint>
#include <vector>

#include "riff/Riff_Base.h"

namespace korvel {

struct Stream_Totals {
    bool Indexed = false; // some index names at least one chunk of the stream
    uint64_t Chunks = 0;
    uint64_t Bytes = 0;
};

// One entry per stream, in stream order. A stream that has OpenDML standard
// indexes is counted from them (they cover every RIFF list of the file);
// otherwise from the legacy "idx1", which covers the first one only.
std::vector<Stream_Totals> Index_Totals(const Riff_Global& global);

struct Filler_Range {
    uint32_t Id = 0;
    uint64_t Offset = 0; // of the chunk header
    uint64_t Size = 0;   // header, body and padding byte
};

// Every filler chunk of the tree, in file order.
std::vector<Filler_Range> Filler_Ranges(const Riff_Base& root);

} // namespace korvel
