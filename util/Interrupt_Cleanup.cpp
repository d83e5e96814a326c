// SPDX-License-Identifier: Apache-2.0
// The removal on interrupt on POSIX systems.
//
// The names to remove sit in a Cleanup_Slots table; the handler calls
// nothing but unlink, signal and raise, which are async-signal-safe. It is
// installed at the first registration or hold and stays: with no name
// registered it just ends the process as the default action does.
//
// A hold is a count, not a signal mask: a mask is per thread, and the
// signal may be delivered to any thread (the progress display's) that does
// not block it. Under a hold the handler notes the signal and returns
// (SA_RESTART: the save's system calls go on); the end of the last hold
// acts on it. The count and the note are, with the table, the only mutable
// global state, for the handler reaches nothing else.
#include "util/Interrupt_Cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "util/Cleanup_Slots.h"

namespace korvel {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

Cleanup_Slots<char, 4096> Table; // zero-initialised: every slot free
std::once_flag Installed;
std::atomic<int> Holds{0};
std::atomic<int> Deferred{0}; // the signal that came under a hold, or 0
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the interrupt handler needs lock-free atomics");

void Act_On(int signal_number)
{
    const int saved_errno = errno;
    Table.Remove_All([](const char* name) { ::unlink(name); });
    errno = saved_errno;
    // Ends the process the way the signal would have.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Acts on a noted signal once no hold is left; the handler and the end of
// a hold both ask, and the exchange lets only one of them act.
void Act_On_Deferred()
{
    if (Holds.load() != 0) return;
    const int deferred = Deferred.exchange(0);
    if (deferred != 0) Act_On(deferred);
}

extern "C" void On_Interrupt(int signal_number)
{
    if (Holds.load() == 0) {
        Act_On(signal_number);
        return;
    }
    Deferred.store(signal_number);
    // The last hold may have ended since the count was read.
    Act_On_Deferred();
}

void Install()
{
    for (const int number : Signals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        struct sigaction previous;
        // A signal the caller chose to ignore (a shell's nohup) stays ignored.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        action.sa_handler = On_Interrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int other : Signals) sigaddset(&action.sa_mask, other);
        ::sigaction(number, &action, nullptr);
    }
}

} // namespace

Interrupt_Cleanup::Interrupt_Cleanup(const std::string& path)
{
    if (!Table.Fits(path.size())) return;
    std::call_once(Installed, Install);
    Slot = Table.Take(path.c_str(), path.size());
}

Interrupt_Cleanup::~Interrupt_Cleanup()
{
    Disarm();
}

void Interrupt_Cleanup::Disarm()
{
    if (Slot < 0) return;
    Table.Release(Slot);
    Slot = -1;
}

Interrupt_Hold::Interrupt_Hold()
{
    std::call_once(Installed, Install);
    Holds.fetch_add(1);
}

Interrupt_Hold::~Interrupt_Hold()
{
    Holds.fetch_sub(1);
    Act_On_Deferred();
}

} // namespace korvel
