// SPDX-License-Identifier: Apache-2.0
// Files opened ahead of the run: many more than the workers may hold at
// once, some left to the run, some gone past; each one taken is the one
// asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Open_Ahead.h"

namespace korvel::test {
namespace {

TEST(Open_Ahead, Each_Item_Taken_Is_The_One_Opened_For_It)
{
    constexpr size_t Count = 3000;
    std::vector<std::string> names;
    for (size_t i = 0; i < Count; ++i) names.push_back("file " + std::to_string(i));
    // Every fifth item is left to the run; every seventh the run goes past
    // without taking it.
    const auto in_order = [](size_t i) { return i % 5 == 2; };
    const auto passed = [](size_t i) { return i % 7 == 3; };
    for (const size_t ahead : {size_t(1), size_t(2), size_t(16)}) {
        SCOPED_TRACE("ahead " + std::to_string(ahead));
        std::vector<Open_Ahead::Item> items;
        for (size_t i = 0; i < Count; ++i) items.push_back({&names[i], in_order(i)});
        Open_Ahead ahead_of_run(std::move(items), 4, ahead, [&](const std::string& name, size_t index) {
            Opened_File opened;
            opened.Made = std::make_unique<Made_Reports>();
            opened.Made->Tech_Line = name + " at " + std::to_string(index);
            return opened;
        });
        ASSERT_EQ(ahead_of_run.Started(), 4u);
        for (size_t i = 0; i < Count; ++i) {
            if (passed(i)) continue;
            const Opened_File opened = ahead_of_run.Take(i);
            if (in_order(i)) {
                EXPECT_FALSE(opened.Made) << i;
            } else {
                ASSERT_TRUE(opened.Made) << i;
                EXPECT_EQ(opened.Made->Tech_Line, names[i] + " at " + std::to_string(i));
            }
        }
    }
}

// Jobs waiting with many more items than the gate keeps wake-ups apart,
// the items settled out of order: every wait ends, with the answer the
// items before it give, whatever the order of the settling.
TEST(Save_Gate, Every_Wait_Ends_With_What_The_Items_Before_It_Say)
{
    constexpr size_t Count = 200;
    struct Gate_Case {
        const char* Name;
        size_t Error_At; // the item settled with an error, or Count for none
        size_t Failed;   // the item whose save failed, or Count for none
    };
    const Gate_Case cases[] = {
        {"all clean", Count, Count},
        {"an error at 100", 100, Count},
        {"a failed save at 70", Count, 70},
    };
    for (const Gate_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Save_Gate gate(Count, Count);
        std::vector<int> said(Count, -1);
        std::vector<std::thread> jobs;
        for (size_t i = 0; i < Count; ++i) jobs.emplace_back([&, i] { said[i] = gate.Wait(i) ? 1 : 0; });
        if (c.Failed < Count) gate.Fail(c.Failed);
        for (size_t n = 0; n < Count; ++n) {
            const size_t i = (n * 37 + 11) % Count;
            gate.Settle(i, i != c.Error_At);
        }
        for (std::thread& job : jobs) job.join();
        const size_t stop = std::min(c.Error_At, c.Failed);
        for (size_t i = 0; i < Count; ++i) EXPECT_EQ(said[i], i <= stop ? 1 : 0) << i;
    }
}

// The run writes a file's reports only after its save, and an error there
// stops the run: a job saves only while the run has finished every file but
// the last `lead` before its own, so that no more than `lead` files are saved
// behind the one whose reports failed.
TEST(Save_Gate, A_Save_Waits_Until_The_Run_Finished_All_But_The_Last_Lead_Files)
{
    constexpr size_t Count = 100, Lead = 8, Finished = 30;
    Save_Gate gate(Count, Lead);
    std::vector<int> said(Count, -1);
    std::vector<std::thread> jobs;
    for (size_t i = 0; i < Count; ++i) jobs.emplace_back([&, i] { said[i] = gate.Wait(i) ? 1 : 0; });
    for (size_t i = 0; i < Count; ++i) gate.Settle(i, true);
    for (size_t i = 0; i < Finished; ++i) gate.Finish(i);
    // Those the finished files let go end their wait by themselves.
    for (size_t i = 0; i <= Finished + Lead; ++i) jobs[i].join();
    gate.Fail(Finished);
    for (size_t i = Finished + Lead + 1; i < Count; ++i) jobs[i].join();
    for (size_t i = 0; i < Count; ++i) EXPECT_EQ(said[i], i <= Finished + Lead ? 1 : 0) << i;
}

} // namespace
} // namespace korvel::test
