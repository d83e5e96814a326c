// SPDX-License-Identifier: Apache-2.0
// The writes of an in-place save carried out on the file: the one write of
// a direct save, or every write of a journaled one (Save_Journal.h), which
// stands for every state in between.
#pragma once

#include <cstdint>
#include <vector>

#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

struct Patch_Order {
    uint64_t Old_End = 0;     // size of the file before the save
    uint64_t End = 0;         // size after it
    std::vector<Patch> Steps; // in the order they are written
};

// Writes the plan: first the zeros that extend a growing file, then each
// step, then the cut of a shrinking file, flushed. False at a failed write;
// `untouched` then tells whether the old bytes of the file are all intact.
bool Apply_Patches(File& output, const Patch_Order& plan, bool& untouched);

} // namespace korvel
