// The record of file operations on Windows: nothing is recorded (the
// power-cut test replays records of the POSIX program).
#include "util/Io_Record.h"

namespace korvel::io_record {

bool Recording() { return false; }
void Opened(int, const std::string&, bool) {}
void Written(int, uint64_t, const void*, uint64_t) {}
void Placed(int, uint64_t, int, uint64_t, uint64_t, bool) {}
void Sized(int, uint64_t) {}
void Synced(int) {}
void Inserted(int, uint64_t, uint64_t) {}
void Collapsed(int, uint64_t, uint64_t) {}
void Renamed(const std::string&, const std::string&) {}
void Unlinked(const std::string&) {}
void Folder_Synced(const std::string&) {}

} // namespace korvel::io_record
