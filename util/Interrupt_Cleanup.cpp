// The removal on interrupt on POSIX systems.
//
// The names to remove sit in a Cleanup_Slots table; the handler calls
// nothing but unlink, signal and raise, which are async-signal-safe. It is
// installed at the first registration and stays: with no name registered it
// just ends the process as the default action does.
#include "util/Interrupt_Cleanup.h"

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

extern "C" void On_Interrupt(int signal_number)
{
    const int saved_errno = errno;
    Table.Remove_All([](const char* name) { ::unlink(name); });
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

} // namespace korvel
