// SPDX-License-Identifier: Apache-2.0
// The state of one batch run that lives only while it runs: the workers that
// open files ahead of it and the progress display.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Open_Ahead.h"
#include "save/Save_Target.h"
#include "util/Progress.h"

namespace korvel {

struct Batch_Run {
    // Read by the progress display's thread while the run and its workers count.
    std::atomic<uint64_t> Bytes_Read{0};
    std::atomic<uint64_t> Files_Done{0};
    Save_Meter Saving;
    Old_Temporaries Leftovers;
    uint64_t Files_Total = 0;
    uint64_t Bytes_Total = 0;
    // Declared after the counters and the gate they use, so that they stop
    // first.
    std::unique_ptr<Save_Gate> Gate;
    std::unique_ptr<Open_Ahead> Ahead;
    std::unique_ptr<Progress> Display;
};

} // namespace korvel
