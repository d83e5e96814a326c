// The removal on interrupt on Windows.
//
// Windows has no SIGINT or SIGTERM for a console program: Ctrl+C,
// Ctrl+Break, closing the console window, logging off and shutting down
// reach it as console control events, handled on a thread of their own
// (SetConsoleCtrlHandler). As on POSIX, the names to remove sit in a small
// static table whose slots are taken with an atomic exchange and published
// only once filled; the handler deletes the published ones and hands the
// event on, so that the process ends as it would have. The temporary file
// is open while it is written: it is opened with delete sharing, so the
// deletion succeeds and takes effect when the ending process closes it.
// A process killed outright (TerminateProcess, "taskkill /f") runs no
// handler, like SIGKILL on POSIX.
#include "util/Interrupt_Cleanup.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <windows.h>

#include "util/File.h"
#include "util/win32/Wide_Names.h"

namespace korvel {

namespace {

constexpr int Slot_Count = 16;
constexpr size_t Name_Room = 32768;   // the longest "\\?\" name, in UTF-16 units

enum Slot_State : int { Free = 0, Filling = 1, Published = 2 };

struct Slot_Table {
    std::atomic<int> State[Slot_Count];
    wchar_t Names[Slot_Count][Name_Room];
};
Slot_Table Table;   // zero-initialised: every slot Free
std::once_flag Installed;

BOOL WINAPI On_Console_Event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        for (int i = 0; i < Slot_Count; ++i)
            if (Table.State[i].load() == Published) DeleteFileW(Table.Names[i]);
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
    if (name.empty() || name.size() >= Name_Room) return;
    std::call_once(Installed, Install);
    for (int i = 0; i < Slot_Count; ++i) {
        int expected = Free;
        if (!Table.State[i].compare_exchange_strong(expected, Filling)) continue;
        std::wmemcpy(Table.Names[i], name.c_str(), name.size() + 1);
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
