// SPDX-License-Identifier: Apache-2.0
// The removal on interrupt on Windows.
//
// Windows has no SIGINT or SIGTERM for a console program: Ctrl+C,
// Ctrl+Break, closing the console window, logging off and shutting down
// reach it as console control events, handled on a thread of their own
// (SetConsoleCtrlHandler). As on POSIX, the names to remove sit in a
// Cleanup_Slots table; the handler deletes the published ones and hands the
// event on, so that the process ends as it would have. The temporary file
// is open while it is written: it is opened with delete sharing, so the
// deletion succeeds and takes effect when the ending process closes it.
// A process killed outright (TerminateProcess, "taskkill /f") runs no
// handler, like SIGKILL on POSIX. Under a hold, the handler's thread waits
// for the hold to end before it acts (the system allows the handler of a
// closing console a few seconds; a hold lasts milliseconds).
#include "util/Interrupt_Cleanup.h"

#include <atomic>
#include <mutex>
#include <windows.h>

#include "util/Cleanup_Slots.h"
#include "util/File.h"
#include "util/win32/Wide_Names.h"

namespace korvel {

namespace {

// Room for the longest "\\?\" name, in UTF-16 units; zero-initialised:
// every slot free.
Cleanup_Slots<wchar_t, 32768> Table;
std::once_flag Installed;
std::atomic<int> Holds{0};

BOOL WINAPI On_Console_Event(DWORD event)
{
    while (Holds.load() != 0) Sleep(1);
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Table.Remove_All([](const wchar_t* name) { DeleteFileW(name); });
        break;
    default:
        break;
    }
    // Not handled: the next handler, in the end the system's, ends the process.
    return FALSE;
}

void Install()
{
    SetConsoleCtrlHandler(On_Console_Event, TRUE);
}

} // namespace

Interrupt_Cleanup::Interrupt_Cleanup(const std::string& path)
{
    if (path.empty()) return;
    // The full form: the handler runs on another thread, and the name must
    // not depend on the current folder at that time.
    const std::wstring name = win32::System_Name(Full_Path(path));
    if (!Table.Fits(name.size())) return;
    std::call_once(Installed, Install);
    Slot = Table.Take(name.c_str(), name.size());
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

Interrupt_Hold::~Interrupt_Hold() { Holds.fetch_sub(1); }

} // namespace korvel
