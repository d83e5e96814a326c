// SPDX-License-Identifier: Apache-2.0
#include "core/Open_Ahead.h"

#include <algorithm>

#include "util/Threads.h"

namespace korvel {

// Opens listed files on worker threads ahead of the thread that takes them, and decides when
// changed files may be saved. A worker claims the next index under the lock, opens the file
// unlocked and leaves the result in a slot; Take waits for that slot and moves Taken on, which
// lets workers claim further items. Save_Gate keeps two prefixes, of cleanly settled and of
// finished items, and Wait holds an item back until both reach far enough or an earlier item stops
// the run.
unsigned Processor_Count()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

unsigned Jobs_Of(unsigned asked) { return asked == 0 ? Processor_Count() : asked; }

Open_Ahead::Open_Ahead(std::vector<Item> items, unsigned jobs, size_t ahead_per_job, Opener opener)
    : Items(std::move(items)), Open(std::move(opener)), Window(size_t(jobs) * ahead_per_job)
{
    if (jobs < 2 || Items.size() < 2) return;
    // Claimed items stay below Taken + Window, so those not yet taken never share a slot. With a
    // window of 8, item 9 needs slot 1 and can be claimed only once Taken is 2, after item 1 is
    // gone.
    Slots.resize(std::min(Items.size(), Window));
    const size_t count = std::min<size_t>(jobs, Items.size());
    Workers.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!Try_Start_Thread(Workers, [this] { Work(); })) break;
    Asked = unsigned(count);
}

Open_Ahead::~Open_Ahead()
{
    {
        // Set under the lock, or a worker between its test and its sleep could miss the wake-up
        // and the join would hang.
        const std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Claimable.notify_all();
    for (std::thread& worker : Workers) worker.join();
}

void Open_Ahead::Work()
{
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        // Counted under the lock so that Take can skip the notification when no worker sleeps.
        ++Idle_Workers;
        Claimable.wait(guard, [this] { return Stopping || Next >= Items.size() || Next < Taken + Window; });
        --Idle_Workers;
        if (Stopping || Next >= Items.size()) return;
        const size_t index = Next++;
        Opened_File opened;
        if (!Items[index].In_Order) {
            guard.unlock();
            opened = Open(*Items[index].Name, index);
            guard.lock();
        }
        // An item the run went past is dropped: its slot may be another's
        // by now.
        if (index >= Taken) {
            Slot& slot = Slots[index % Slots.size()];
            slot.Opened = std::move(opened);
            slot.Index = index;
        }
        if (index == Waiting_For) Finished.notify_one();
    }
}

Opened_File Open_Ahead::Take(size_t index)
{
    if (index >= Items.size() || Items[index].In_Order) return {};
    if (Workers.empty()) return Open(*Items[index].Name, index);

    std::unique_lock<std::mutex> guard(Lock);
    // Taking an item left in order does not move Taken, so the next Take catches up here. That may
    // free several places, hence the wake-up of all workers.
    if (Taken < index) {
        Taken = index;
        if (Idle_Workers) Claimable.notify_all();
    }
    Waiting_For = index;
    Slot& slot = Slots[index % Slots.size()];
    Finished.wait(guard, [&] { return slot.Index == index; });
    Waiting_For = ~size_t(0);
    Opened_File opened = std::move(slot.Opened);
    slot.Index = ~size_t(0);
    Taken = index + 1;
    // Read while the lock is held; the notification follows the unlock so that the woken worker
    // need not wait for it.
    const bool wake = Idle_Workers != 0;
    guard.unlock();
    if (wake) Claimable.notify_one();
    return opened;
}

Save_Gate::Save_Gate(size_t items, size_t lead) : State(items, 0), Lead(std::max<size_t>(lead, 1)) {}

void Save_Gate::Settle(size_t index, bool clean)
{
    size_t from = 0, to = 0;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        // Only the first result of an item counts.
        if (index >= State.size() || State[index] != 0) return;
        State[index] = clean ? 1 : 2;
        if (!clean) Stopped_At = std::min(Stopped_At, index);
        from = Clean_Prefix;
        while (Clean_Prefix < State.size() && State[Clean_Prefix] == 1) ++Clean_Prefix;
        to = Clean_Prefix;
    }
    if (!clean) {
        Wake_All();
        return;
    }
    // The items whose wait the longer clean prefix ends.
    if (to - from >= Turns.size()) {
        Wake_All();
        return;
    }
    // If the prefix is 2 with item 3 already clean, settling item 2 moves it to 4 and ends this
    // wait for items 3 and 4.
    for (size_t i = from + 1; i <= to; ++i) Turn(i).notify_all();
}

void Save_Gate::Wake_All()
{
    for (std::condition_variable& turn : Turns) turn.notify_all();
}

void Save_Gate::Close(size_t index)
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Stopped_At = std::min(Stopped_At, index);
    }
    Wake_All();
}

void Save_Gate::Fail(size_t index) { Close(index); }

// Item 0 never has to wait, so stopping at 0 releases every waiting item.
void Save_Gate::Stop() { Close(0); }

void Save_Gate::Finish(size_t index)
{
    size_t opened = 0;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        if (index != Finished_Prefix) return;
        Finished_Prefix = index + 1;
        // With a lead of 4, finishing item 0 gives 5: item 5 may now go as far as this condition
        // is concerned.
        opened = Finished_Prefix + Lead;
    }
    // The one item whose wait this may end.
    Turn(opened).notify_all();
}

bool Save_Gate::Wait(size_t index)
{
    std::unique_lock<std::mutex> guard(Lock);
    const auto may_go = [&] { return Clean_Prefix >= index && Finished_Prefix + Lead >= index; };
    // Indexes 64 apart share a condition variable, so a wake-up may be meant for another item and
    // the test is repeated.
    Turn(index).wait(guard, [&] { return may_go() || Stopped_At < index; });
    // Both are tested again: an earlier item whose save failed stays in the clean prefix, and only
    // Stopped_At holds back those behind it.
    return may_go() && Stopped_At >= index;
}

} // namespace korvel
