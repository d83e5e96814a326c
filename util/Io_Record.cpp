// SPDX-License-Identifier: Apache-2.0
// The record of file operations on POSIX systems (Io_Record.h).
#define _FILE_OFFSET_BITS 64

#include "util/Io_Record.h"

#ifdef KORVEL_TEST_HOOKS
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel::io_record {

#ifdef KORVEL_TEST_HOOKS

namespace {

// The record's descriptor, opened once for the process; -1 when not
// recording.
int Record_Handle()
{
    // The initialiser runs once, at the first call from whichever thread gets there, so a later
    // change of the variable has no effect. A failed open is kept as -1 too and turns recording
    // off for the rest of the process.
    static const int handle = [] {
        const char* name = std::getenv("KORVEL_TEST_IO_RECORD");
        if (name == nullptr || *name == '\0') return -1;
        // Without O_TRUNC an existing record is added to, and O_APPEND puts each write at the
        // file's current end. O_CLOEXEC keeps the descriptor from programs this process executes.
        return ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return handle;
}

// The inode number stays the same across a rename, so records made under the old and new names can
// be matched. A failed fstat gives 0, the value the operations on names use.
uint64_t Node_Of(int handle)
{
    struct stat info;
    return ::fstat(handle, &info) == 0 ? uint64_t(info.st_ino) : 0;
}

// One record in one write: records of several threads do not interleave.
void Put(const char* kind, uint64_t node, uint64_t a, uint64_t b, const std::string& name, const std::string& data)
{
    const int out = Record_Handle();
    if (out < 0) return;
    // The literal 0 is field C. The sizes count bytes, so names and data may hold spaces or
    // newlines: renaming "a" to "bc" gives "rename 0 0 0 0 1 2", a newline, then "abc".
    std::string record = std::string(kind) + " " + std::to_string(node) + " " + std::to_string(a) + " "
                         + std::to_string(b) + " 0 " + std::to_string(name.size()) + " "
                         + std::to_string(data.size()) + "\n" + name + data;
    // A short write goes on from the first byte not yet written, and an interrupted one is
    // repeated; after another error the rest of the record is dropped and the caller is not told.
    for (size_t at = 0; at < record.size();) {
        const ssize_t put = ::write(out, record.data() + at, record.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        at += size_t(put);
    }
}

} // namespace

bool Recording() { return Record_Handle() >= 0; }

void Opened(int handle, const std::string& name, bool emptied)
{
    // Testing the handle here, though Put tests it too, spares the fstat when nothing is recorded.
    if (Record_Handle() >= 0) Put("open", Node_Of(handle), emptied ? 1 : 0, 0, name, "");
}

void Written(int handle, uint64_t at, const void* data, uint64_t n)
{
    if (Record_Handle() >= 0 && n) Put("write", Node_Of(handle), at, 0, "", std::string(static_cast<const char*>(data), size_t(n)));
}

void Placed(int handle, uint64_t at, int source, uint64_t source_at, uint64_t n, bool cloned)
{
    if (Record_Handle() < 0 || n == 0) return;
    std::string bytes(size_t(n), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        // pread leaves the file offset of `source` where it was, so a caller that reads or copies
        // by that offset is not disturbed.
        const ssize_t r = ::pread(source, &bytes[got], bytes.size() - got, off_t(source_at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    bytes.resize(got);
    // B is the size asked for, while the data holds what could be read: with n 4096 and 1000 bytes
    // left in the source, B is 4096 and DATA_SIZE 1000.
    Put(cloned ? "clone" : "write", Node_Of(handle), at, n, "", bytes);
}

void Sized(int handle, uint64_t size)
{
    if (Record_Handle() >= 0) Put("size", Node_Of(handle), size, 0, "", "");
}

void Synced(int handle)
{
    if (Record_Handle() >= 0) Put("sync", Node_Of(handle), 0, 0, "", "");
}

void Inserted(int handle, uint64_t offset, uint64_t n)
{
    if (Record_Handle() >= 0) Put("insert", Node_Of(handle), offset, n, "", "");
}

void Collapsed(int handle, uint64_t offset, uint64_t n)
{
    if (Record_Handle() >= 0) Put("collapse", Node_Of(handle), offset, n, "", "");
}

void Renamed(const std::string& from, const std::string& to)
{
    if (Record_Handle() >= 0) Put("rename", 0, 0, 0, from, to);
}

void Unlinked(const std::string& name)
{
    if (Record_Handle() >= 0) Put("unlink", 0, 0, 0, name, "");
}

void Folder_Synced(const std::string& folder)
{
    if (Record_Handle() >= 0) Put("syncdir", 0, 0, 0, folder, "");
}

#endif

} // namespace korvel::io_record
