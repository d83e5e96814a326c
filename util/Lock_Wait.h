// SPDX-License-Identifier: Apache-2.0
// The bounded wait for a lock that another process holds (File::Try_Lock):
// a read waits for a save to end, a save for the reads under way. A save of
// a small edit holds its file for a fraction of a second; a full rewrite of
// a large file for minutes, which a batch should not wait for unseen: the
// file is then left, and the run says so.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvel {

class Lock_Wait {
public:
    static constexpr std::chrono::seconds Longest{5};
    static constexpr std::chrono::milliseconds Step_Length{50};
    // Longest, in whole seconds, as a message tells it.
    static uint64_t Longest_Seconds() { return uint64_t(Longest.count()); }

    Lock_Wait() : Until(std::chrono::steady_clock::now() + Longest) {}
    // Waits one step before the next attempt; false, without waiting, once
    // the time is up. The first step is always waited, so that a process
    // stopped while it waits (a test's pause) looks once more when it goes
    // on, however long it was stopped.
    bool Step();

private:
    std::chrono::steady_clock::time_point Until;
    bool Stepped = false;
};

} // namespace korvel
