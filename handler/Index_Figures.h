// SPDX-License-Identifier: Apache-2.0
// The figures the reports take from an opened file's indexes and its chunk
// tree, without touching the audio and video data.
#pragma once

#include <vector>

#include "handler/Riff_Document.h"
#include "riff/avi/Avi_Index_Totals.h"

namespace korvel {

// One entry per stream, in stream order; none without a tree.
std::vector<Stream_Totals> Index_Totals(const Riff_Document& document);

// Every filler chunk of the tree, in file order; none without a tree.
std::vector<Filler_Range> Filler_Ranges(const Riff_Document& document);

} // namespace korvel
