// SPDX-License-Identifier: Apache-2.0
// The text of the progress line.
#include <gtest/gtest.h>

#include <string>

#include "util/Progress.h"

namespace korvel::test {
namespace {

struct Line_Case {
    const char* Name;
    Progress_Counts Counts;
    double Seconds;
    const char* Line;
};

// The last count, when not zero, is the total of bytes, and the time left comes from it: 4 MiB
// less 3 MiB at 1 MiB/s is 1 second. When it is zero the files decide: 7 files to go at 2/3 of a
// second each make 4.67, shown as 0:00:05.
const Line_Case Line_Cases[] = {
    {"time left from the files", {3, 10, 1536, 0}, 2, "3 of 10 files, 1.5 KiB, 768 B/s, 0:00:05 left"},
    {"time left from the bytes when whole files are read", {1, 10, 3 << 20, 4 << 20}, 3, "1 of 10 files, 3.0 MiB, 1.0 MiB/s, 0:00:01 left"},
    {"nothing done yet: no time left", {0, 4, 0, 0}, 1.5, "0 of 4 files, 0 B, 0 B/s"},
    {"hours", {1, 3, uint64_t(5) << 30, 0}, 3600, "1 of 3 files, 5.0 GiB, 1.4 MiB/s, 2:00:00 left"},
    {"all done", {2, 2, 100, 0}, 1, "2 of 2 files, 100 B, 100 B/s, 0:00:00 left"},
};

TEST(Progress_Line, Says_Files_Bytes_Rate_And_Time_Left)
{
    for (const Line_Case& c : Line_Cases) EXPECT_EQ(Progress::Line(c.Counts, c.Seconds), c.Line) << c.Name;
}

} // namespace
} // namespace korvel::test
