// SPDX-License-Identifier: Apache-2.0
#include "util/Progress.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "util/Text.h"

namespace korvel {

namespace {

constexpr std::chrono::milliseconds Redraw_Interval(250);
// Under a test's delay the line is redrawn often, so that a save of a
// fraction of a second is seen on it many times.
constexpr std::chrono::milliseconds Test_Redraw_Interval(20);
#ifdef KORVEL_TEST_HOOKS
const char* const Test_Delay_Variable = "KORVEL_TEST_PROGRESS_DELAY";
#endif
// Back to the start of the line, and erase to its end.
const char Line_Start[] = "\r";
const char Erase_Rest[] = "\x1b[K";

// The delay a test gives, in milliseconds; null without one, and always in
// a program built without the test switches.
const char* Test_Delay()
{
#ifdef KORVEL_TEST_HOOKS
    const char* given = std::getenv(Test_Delay_Variable);
    if (given && *given) return given;
#endif
    return nullptr;
}

std::string Bytes_Text(double bytes)
{
    static constexpr const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < sizeof(Units) / sizeof(Units[0])) {
        bytes /= 1024;
        ++unit;
    }
    return Format_Fixed(bytes, unit == 0 ? 0 : 1) + " " + Units[unit];
}

std::string Two_Digits(uint64_t value) { return (value < 10 ? "0" : "") + Format_Unsigned(value); }

std::string Duration_Text(double seconds)
{
    const uint64_t whole = uint64_t(seconds + 0.5);
    return Format_Unsigned(whole / 3600) + ":" + Two_Digits(whole / 60 % 60) + ":" + Two_Digits(whole % 60);
}

int64_t Steady_Nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::chrono::milliseconds Progress_Delay()
{
    // Tests set it to make the display show at once, whatever the timing.
    if (const char* given = Test_Delay()) return std::chrono::milliseconds(std::strtoull(given, nullptr, 10));
    return std::chrono::seconds(1);
}

void Save_Meter::Begin(uint64_t total)
{
    Done = 0;
    Started = Steady_Nanoseconds();
    Total = total;
}

Progress_Counts Save_Meter::Sample() const
{
    Progress_Counts counts;
    counts.Save_Total = Total;
    if (counts.Save_Total == 0) return counts;
    counts.Save_Done = Done;
    counts.Save_Seconds = double(Steady_Nanoseconds() - Started) / 1e9;
    return counts;
}

Progress::Progress(std::ostream& out, Sampler sample, std::chrono::milliseconds delay)
    : Out(out), Sample(std::move(sample)), Start(std::chrono::steady_clock::now()), Delay(delay)
{
    const std::chrono::milliseconds interval = Test_Delay() ? Test_Redraw_Interval : Redraw_Interval;
    const auto tick = [this, interval] {
        std::unique_lock<std::mutex> guard(Lock);
        if (Wake.wait_for(guard, Delay, [this] { return Stopping; })) return;
        do {
            Draw();
        } while (!Wake.wait_for(guard, interval, [this] { return Stopping; }));
    };
    // Without a thread for it (the system allows no more), no display: the
    // run goes on without.
    try {
        Ticker = std::thread(tick);
    } catch (const std::system_error&) {
        Stopping = true;
    }
}

Progress::~Progress() { Stop(); }

void Progress::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        if (Stopping) return;
        Stopping = true;
    }
    Wake.notify_all();
    if (Ticker.joinable()) Ticker.join();
    if (Drawn) Out << Line_Start << Erase_Rest << std::flush;
}

void Progress::Draw()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Progress_Counts counts = Sample();
    // A short save stays out of the line, as a short run does.
    if (counts.Save_Seconds * 1000 < double(Delay.count())) counts.Save_Total = 0;
    Out << Line_Start << Line(counts, seconds) << Erase_Rest << std::flush;
    Drawn = true;
}

std::string Progress::Line(const Progress_Counts& counts, double seconds)
{
    std::string line = Format_Unsigned(counts.Files_Done) + " of " + Format_Unsigned(counts.Files_Total) + " files, "
                       + Bytes_Text(double(counts.Bytes_Done));
    if (seconds > 0) line += ", " + Bytes_Text(double(counts.Bytes_Done) / seconds) + "/s";
    double done = 0;
    if (counts.Bytes_Total > 0)
        done = double(counts.Bytes_Done) / double(counts.Bytes_Total);
    else if (counts.Files_Total > 0)
        done = double(counts.Files_Done) / double(counts.Files_Total);
    if (done > 0 && done <= 1) line += ", " + Duration_Text(seconds * (1 - done) / done) + " left";
    if (counts.Save_Total > 0) {
        const uint64_t saved = std::min(counts.Save_Done, counts.Save_Total);
        line += ", saving " + Format_Unsigned(saved * 100 / counts.Save_Total) + "%, " + Bytes_Text(double(saved))
                + " of " + Bytes_Text(double(counts.Save_Total));
        if (counts.Save_Seconds > 0) line += ", " + Bytes_Text(double(saved) / counts.Save_Seconds) + "/s";
    }
    return line;
}

} // namespace korvel
