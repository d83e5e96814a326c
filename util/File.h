// The file object and the file-system calls: the only place that talks to
// the operating system. Everything else in the tree reads and writes files
// through this interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

constexpr uint64_t Unknown = ~uint64_t(0);

class File {
public:
    enum class Mode {
        Read,           // read; others may read and write; the file must exist
        Read_Write,     // read and write; open or create; no sharing
        Create_New,     // write; fails when the name exists; never follows a symbolic link
        Create_Replace  // write; creates or truncates
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& name, Mode mode);
    // Closing a closed file does nothing. Position and size become unknown.
    void Close();
    bool Is_Open() const { return Handle >= 0; }
    const std::string& Name() const { return File_Name; }

    // Returns the number of bytes read; 0 on failure or at the end of the file.
    // Loops over short reads of the system call, so a count below n means the
    // file really ended (or failed) there.
    size_t Read(void* buffer, size_t n);
    // Returns the number of bytes written; a failed write makes the position unknown.
    size_t Write(const void* buffer, size_t n);
    bool Seek(uint64_t position);
    bool Seek_Relative(int64_t delta);
    // Cached; asked from the system when unknown. Unknown when closed.
    uint64_t Position();
    uint64_t Size();
    // Truncates (or extends) the file at the current position.
    bool Set_End();
    // Flushes the data of the file to the storage device.
    bool Sync();
    // Takes an exclusive advisory lock without waiting; false when another
    // process holds one. Released on close.
    bool Try_Lock();

    // Bytes delivered by Read since the object was created; kept across
    // Close and Open so a caller can measure what a whole operation read.
    uint64_t Bytes_Read() const { return Read_Count; }
    uint64_t Bytes_Written() const { return Write_Count; }
    // Every byte Read delivers from the file is also added to `meter`, which
    // another thread may read while this one works (a progress display).
    void Set_Meter(std::atomic<uint64_t>* meter) { Meter = meter; }

    // What a file opened for reading would read like once some of a save's
    // writes have reached it (a crash-safe in-place save checks every step
    // before it makes one): reads see `patches` over the file's bytes, zeros
    // between the file's end and `size`, and nothing past `size`; Size is
    // `size`. Patches do not overlap. Close ends the view.
    struct Patch {
        uint64_t Position;
        std::string Bytes;
    };
    void Set_View(std::vector<Patch> patches, uint64_t size);

private:
    size_t Read_View(uint8_t* buffer, size_t n);

    int Handle = -1;
    std::string File_Name;
    uint64_t Cached_Position = Unknown;
    uint64_t Cached_Size = Unknown;
    uint64_t Read_Count = 0;
    uint64_t Write_Count = 0;
    std::atomic<uint64_t>* Meter = nullptr;
    bool Viewing = false;
    std::vector<Patch> View_Patches;   // by position
    uint64_t View_Size = 0;
};

// Existence (any kind of entry, links followed) and folder test.
bool Exists(const std::string& name);
bool Is_Folder(const std::string& name);
bool Is_Regular_File(const std::string& name);
bool Delete_File(const std::string& name);
// Replaces `to` atomically when it exists.
bool Rename_File(const std::string& from, const std::string& to);
// Flushes a folder's entries (after a rename in it).
bool Sync_Folder(const std::string& folder);
// Copies the permission bits of `from` onto `to`.
bool Copy_Permissions(const std::string& from, const std::string& to);
// Absolute form of a relative name (no resolution of links); the name itself
// when it is absolute already.
std::string Full_Path(const std::string& name);

struct Folder_Entry {
    std::string Name;   // entry name only, without folder
    bool Is_Folder;
};
// Entries of `folder` whose names match `pattern` ("*" any run, "?" one byte),
// "." and ".." excluded, in the order the system gives them.
std::vector<Folder_Entry> List_Folder(const std::string& folder, const std::string& pattern);
// Identity of a folder (its device and node, links followed): the same for
// every name of one folder, empty when the folder cannot be examined. Lets a
// recursive listing notice a link back to a folder it is already inside.
std::string Folder_Identity(const std::string& folder);
bool Wildcard_Match(const std::string& pattern, const std::string& name);

// Added for batches: the identity of any entry (device and node, links
// followed), empty when it cannot be examined; two names of one file give
// the same text. And the size of a file without opening it (Unknown when it
// cannot be examined).
std::string Entry_Identity(const std::string& name);
uint64_t Entry_Size(const std::string& name);

struct Local_Time {
    int Year, Month, Day, Hour, Minute, Second;
};
Local_Time Now();

// The user's default locale for all categories (the front end calls it first).
void Set_User_Locale();

constexpr char Path_Separator = '/';

} // namespace korvel
