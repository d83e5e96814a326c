// SPDX-License-Identifier: Apache-2.0
// A one-line progress display for long runs, redrawn in place on a terminal:
// files done of the total, bytes read, rate and time left. It shows nothing
// during the first second, so short runs stay silent, and it erases its line
// when it stops, so that the messages that follow start on a clean line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace korvel {

// The time a run or a save is silent before the display starts: a second,
// or the time KORVEL_TEST_PROGRESS_DELAY gives in milliseconds (read only by
// a program built with the test switches, KORVEL_TEST_HOOKS).
std::chrono::milliseconds Progress_Delay();

struct Progress_Counts {
    uint64_t Files_Done = 0, Files_Total = 0;
    uint64_t Bytes_Done = 0;
    // The bytes the run will read when it reads whole files (hashing), else
    // 0: the time left then follows the files.
    uint64_t Bytes_Total = 0;
    // A save that copies the bytes it takes over from the file: done of
    // total, and the seconds it has been copying; Save_Total 0 when none.
    uint64_t Save_Done = 0, Save_Total = 0;
    double Save_Seconds = 0;
};

// What a save that copies counts while a display reads it from its own
// thread.
struct Save_Meter {
    std::atomic<uint64_t> Done{0};
    std::atomic<uint64_t> Total{0};
    std::atomic<int64_t> Started{0}; // steady clock, nanoseconds
    void Begin(uint64_t total);
    void End() { Total = 0; }
    Progress_Counts Sample() const;
};

class Progress {
public:
    using Sampler = std::function<Progress_Counts()>;

    // Samples from its own thread; `out` is written by that thread only,
    // until Stop returns.
    // A save's part of the line shows once it has copied for `delay` too.
    Progress(std::ostream& out, Sampler sample, std::chrono::milliseconds delay = Progress_Delay());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Stop();

    // The text of the line, without the cursor movements.
    static std::string Line(const Progress_Counts& counts, double seconds);

private:
    void Draw();

    std::ostream& Out;
    Sampler Sample;
    std::chrono::steady_clock::time_point Start;
    std::chrono::milliseconds Delay;
    bool Stopping = false;
    bool Drawn = false;
    std::mutex Lock;
    std::condition_variable Wake;
    std::thread Ticker;
};

} // namespace korvel
