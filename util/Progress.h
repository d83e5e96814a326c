// A one-line progress display for long runs, redrawn in place on a terminal:
// files done of the total, bytes read, rate and time left. It shows nothing
// during the first second, so short runs stay silent, and it erases its line
// when it stops, so that the messages that follow start on a clean line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace korvel {

struct Progress_Counts {
    uint64_t Files_Done = 0, Files_Total = 0;
    uint64_t Bytes_Done = 0;
    // The bytes the run will read when it reads whole files (hashing), else
    // 0: the time left then follows the files.
    uint64_t Bytes_Total = 0;
};

class Progress {
public:
    using Sampler = std::function<Progress_Counts()>;

    // Samples from its own thread; `out` is written by that thread only,
    // until Stop returns.
    Progress(std::ostream& out, Sampler sample, std::chrono::milliseconds delay = std::chrono::seconds(1));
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
