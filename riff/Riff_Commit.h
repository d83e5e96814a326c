// SPDX-License-Identifier: Apache-2.0
// Crash-safe in-place saves. An in-place save overwrites bytes of the AVI
// file itself, in several writes; a process killed between two of them must
// not leave a file that no longer reads. The writes are therefore cut into
// steps of at most one page each (a write within one page reaches the file
// whole or not at all when the process is killed), and ordered so that the
// file, with any number of the first steps written, reads without error and
// finds its movie data where they are. Each candidate order is proved by
// reading the file as it would be after every step, before anything is
// written. The writer no longer takes this way: a write of several steps
// is not whole after a power cut (disks write sectors, not pages), and every
// in-place save beyond one sector goes through the rollback journal
// (Save_Journal.h), which writes its plan with Apply_Patches.
#pragma once

#include <cstdint>
#include <vector>

#include "riff/Riff_Global.h"
#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

struct Patch_Order {
    uint64_t Old_End = 0;     // size of the file before the save
    uint64_t End = 0;         // size after it
    std::vector<Patch> Steps; // in the order they are written
    // Each step flushed before the next; a journaled save needs no order.
    bool Ordered = true;
};

// `writes`: every byte the in-place layout writes, by position, without
// overlaps; `input`: the AVI file as read; `end`: its size after the save.
// False when no safe order is found. Nothing is written. The final image
// itself (every step written) is for the caller to prove.
bool Order_Patches(const Riff_Global& shared, Byte_Source& input, const std::vector<Patch>& writes, uint64_t end,
                   Patch_Order& plan);

// Writes the plan: first the zeros that extend a growing file, then each
// step, flushed before the next (when Ordered) so that the steps also reach
// the disk in their order, then the cut of a shrinking file. False at a failed write;
// `untouched` then tells whether the old bytes of the file are all intact.
bool Apply_Patches(File& output, const Patch_Order& plan, bool& untouched);

} // namespace korvel
