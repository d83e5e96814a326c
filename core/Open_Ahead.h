// SPDX-License-Identifier: Apache-2.0
// Opening the files of a batch run ahead of it, on worker threads. Reading
// and hashing a file is most of a run's work and touches nothing that
// another file's reading touches; what the workers say, and the reports,
// stay with the run, file after file in list order, so that a run with
// workers says and does exactly what a run without them does. A worker may
// also change and save the file it opened (Save_Gate tells when it may).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "handler/Riff_Document.h"

namespace korvel {

struct Opened_File {
    std::unique_ptr<Riff_Document> Handler; // empty when nobody opened the file yet
    bool Result = false;                    // what Riff_Document::Open returned
    std::unique_ptr<Made_Reports> Made;     // when the opener made them
};

class Open_Ahead {
public:
    // Gets the item's name and its place in the list.
    using Opener = std::function<Opened_File(const std::string& name, size_t index)>;
    struct Item {
        const std::string* Name;
        // Left to the run itself, when its turn comes: a file that an earlier
        // entry may change before then (another name of the same file), or
        // one the run must not open at all.
        bool In_Order;
    };

    // `jobs` workers at most; 1 (or fewer items than 2) starts none. The
    // workers stay at most `ahead_per_job` files each ahead of the run, so
    // that the opened files waiting for their turn use little memory.
    Open_Ahead(std::vector<Item> items, unsigned jobs, size_t ahead_per_job, Opener opener);
    // Stops the workers after the files they are opening now; what they
    // opened and nobody took is dropped unseen.
    ~Open_Ahead();
    Open_Ahead(const Open_Ahead&) = delete;
    Open_Ahead& operator=(const Open_Ahead&) = delete;

    // Workers that started, and that were to start: the system may allow
    // fewer threads than asked. Without any, Take opens each item itself.
    unsigned Started() const { return unsigned(Workers.size()); }
    unsigned Wanted() const { return Asked; }

    // Item `index`, once opened (waiting for it). Items are taken in
    // increasing order. An item left in order comes back unopened.
    Opened_File Take(size_t index);

private:
    void Work();

    std::vector<Item> Items;
    Opener Open;
    // What the workers opened and the run did not take yet: item `index` in
    // slot `index` modulo their number, which the window keeps free for it.
    // A run over a million files holds only these, not a result per file.
    struct Slot {
        Opened_File Opened;
        size_t Index = ~size_t(0); // the item whose result it holds
    };
    std::vector<Slot> Slots;
    size_t Next = 0;  // first item no worker has claimed
    size_t Taken = 0; // first item the run has not taken
    size_t Window;
    size_t Waiting_For = ~size_t(0); // the item the run waits for
    size_t Idle_Workers = 0;
    unsigned Asked = 0;
    bool Stopping = false;
    std::mutex Lock;
    std::condition_variable Claimable, Finished;
    std::vector<std::thread> Workers;
};

// When a worker may save the file it changed, in a run that stops at the
// first error: only once every file before it in the list got as far as its
// save without an error, no save failed yet, and the run has finished (its
// reports written, without an error) every file but the last `lead` before
// it. A run stopped at an error has then saved no file after it that it
// would not have saved alone, but for the saves already under way when the
// error came (at most `lead`, one per worker). Items are settled by the
// worker that changed them or by the run; only the run finishes them.
class Save_Gate {
public:
    Save_Gate(size_t items, size_t lead);
    Save_Gate(const Save_Gate&) = delete;
    Save_Gate& operator=(const Save_Gate&) = delete;

    // Item `index` got as far as its save, with or without an error.
    void Settle(size_t index, bool clean);
    // The save of item `index` failed: no item behind it may save.
    void Fail(size_t index);
    // The run finished item `index` (they are finished in list order).
    void Finish(size_t index);
    // Lets every waiting item go, unsaved: the run stops.
    void Stop();
    // Waits until every item before `index` is settled and all but the last
    // `lead` of them finished; true when all of them are clean and no error
    // stops the run before `index`.
    bool Wait(size_t index);

private:
    void Close(size_t index);
    void Wake_All();
    std::condition_variable& Turn(size_t index) { return Turns[index % Turns.size()]; }

    std::vector<char> State; // 0 unsettled, 1 clean, 2 with an error
    size_t Clean_Prefix = 0;
    size_t Finished_Prefix = 0;
    const size_t Lead;
    size_t Stopped_At = ~size_t(0); // the first item with an error

    std::mutex Lock;
    // The job waiting with item `index` waits on Turn(index): an item settled
    // wakes only the jobs whose wait it may end, not every waiting job, each
    // of which would take the lock to find that it waits on.
    std::array<std::condition_variable, 64> Turns;
};

// The number of processors, at least 1.
unsigned Processor_Count();
// The jobs that "--jobs" asks for: 0 stands for one per processor.
unsigned Jobs_Of(unsigned asked);

} // namespace korvel
