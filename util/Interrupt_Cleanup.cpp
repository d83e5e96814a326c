// The removal on interrupt on POSIX systems.
//
// A signal handler can reach nothing but static storage, so this file holds
// the program's only mutable global state: a small table of the names to
// remove. A slot is taken with an atomic exchange (saves may run on several
// threads), filled, and only then published; the handler reads published
// slots and calls nothing but unlink, signal and raise, which are
// async-signal-safe. The handler is installed at the first registration and
// stays: with no name registered it just ends the process as the default
// action does.
#include "util/Interrupt_Cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace korvel {

namespace {

static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free atomics");

constexpr int Slot_Count = 16;
constexpr size_t Name_Room = 4096;
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

enum Slot_State : int { Free = 0, Filling = 1, Published = 2 };

struct Slot_Table {
    std::atomic<int> State[Slot_Count];
    char Names[Slot_Count][Name_Room];
};
Slot_Table Table;   // zero-initialised: every slot Free
std::once_flag Installed;

extern "C" void On_Interrupt(int signal_number)
{
    const int saved_errno = errno;
    for (int i = 0; i < Slot_Count; ++i)
        if (Table.State[i].load() == Published) ::unlink(Table.Names[i]);
    errno = saved_errno;
    // Ends the process the way the signal would have.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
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
        sigemptyset(&action.sa_mask);
        for (const int other : Signals) sigaddset(&action.sa_mask, other);
        ::sigaction(number, &action, nullptr);
    }
}

} // namespace

Interrupt_Cleanup::Interrupt_Cleanup(const std::string& path)
{
    if (path.empty() || path.size() >= Name_Room) return;
    std::call_once(Installed, Install);
    for (int i = 0; i < Slot_Count; ++i) {
        int expected = Free;
        if (!Table.State[i].compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(Table.Names[i], path.c_str(), path.size() + 1);
        Table.State[i].store(Published);
        Slot = i;
        return;
    }
}

Interrupt_Cleanup::~Interrupt_Cleanup()
{
    Disarm();
}

void Interrupt_Cleanup::Disarm()
{
    if (Slot < 0) return;
    Table.State[Slot].store(Free);
    Slot = -1;
}

} // namespace korvel
