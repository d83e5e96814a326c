// SPDX-License-Identifier: Apache-2.0
// Carrying out the writes of an in-place save.
#include "save/Apply_Patches.h"

#include <algorithm>
#include <string>

namespace korvel {

namespace {

// The zeros that extend a growing file are written in pieces of this size.
constexpr size_t Zero_Block = 0x10000;

} // namespace

bool Apply_Patches(File& output, const Patch_Order& plan, bool& untouched)
{
    untouched = true;
    if (plan.End > plan.Old_End) {
        // A small growth (a chunk added to a small file) takes no more zeros
        // than it writes.
        const std::string zeros(size_t(std::min<uint64_t>(plan.End - plan.Old_End, Zero_Block)), '\0');
        if (!output.Seek(plan.Old_End)) return false;
        for (uint64_t left = plan.End - plan.Old_End; left;) {
            const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
            if (output.Write(zeros.data(), n) != n) return false;
            left -= n;
        }
    }
    for (const Patch& step : plan.Steps) {
        untouched = false;
        if (!output.Seek(step.Position) || output.Write(step.Bytes.data(), step.Bytes.size()) != step.Bytes.size())
            return false;
    }
    if (plan.End < plan.Old_End) return output.Seek(plan.End) && output.Set_End() && output.Sync();
    return output.Sync_Data();
}

} // namespace korvel
