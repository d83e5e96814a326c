// SPDX-License-Identifier: Apache-2.0
// The file object and the file-system calls: the only place that talks to
// the operating system. Everything else in the tree reads and writes files
// through this interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/Byte_Source.h"

namespace korvel {

constexpr uint64_t Unknown = ~uint64_t(0);

// What tells one file from another, and one state of a file from a later
// one: a file renamed over the name has another node, a file written or
// re-linked has another modification or change time.
struct File_Identity {
    bool Known = false;
    bool Regular = false;
    uint64_t Device = 0, Node = 0, Size = 0;
    int64_t Modified_Seconds = 0, Modified_Nanoseconds = 0;
    int64_t Changed_Seconds = 0, Changed_Nanoseconds = 0;
    uint64_t Links = 0; // names of the file; a state, not compared
    // Who may have written the file: its owner and permission bits (on
    // Windows, where access control lists decide, a number standing for
    // the owner's security identifier and the mode bits its access list
    // comes to, both 0 where only a name was looked at).
    uint64_t Owner = 0;
    uint32_t Permissions = 0;
    bool Fifo_Or_Device = false; // a pipe, socket or device: nothing to read as a file

    // The same file (device and node) in the same state; false when either
    // is not Known.
    bool Same_State(const File_Identity& other) const;
    // The same file in the same state but for its change time.
    bool Same_But_Change_Time(const File_Identity& other) const;
    bool Same_File(const File_Identity& other) const;
};

class File : public Byte_Source {
public:
    enum class Mode {
        Read,           // read; others may read and write; the file must exist
        Read_Write,     // read and write; open or create; no sharing
        Create_New,     // write; fails when the name exists; never follows a symbolic link
        Create_Replace, // write; creates or truncates
        Write_Existing, // read and write; the file must exist; never created
        Create_Private, // as Create_New, readable and writable by the owner only
        // read a file someone else may have put there: a link as the last
        // part of the name is refused, a pipe opens without waiting for a
        // writer; what it is is for the caller to check (Identity)
        Read_Untrusted
    };

    // Why the last Open (or Try_Lock) failed.
    enum class Failure {
        None,
        Not_Found,
        Exists,
        Denied,
        Read_Only_System,
        Too_Many_Open, // the process or the system has no handle left
        No_Locks,      // Try_Lock: the file system does not support locks
        Other
    };

    File() = default;
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& name, Mode mode);
    // Closing a closed file does nothing. Position and size become unknown.
    void Close();
    bool Is_Open() const override { return Handle >= 0; }
    const std::string& Name() const { return File_Name; }

    // Returns the number of bytes read; 0 on failure or at the end of the file.
    // Loops over short reads of the system call, so a count below n means the
    // file really ended (or failed) there.
    size_t Read(void* buffer, size_t n) override;
    // Returns the number of bytes written; a failed write makes the position unknown.
    size_t Write(const void* buffer, size_t n);
    bool Seek(uint64_t position) override;
    // Cached; asked from the system when unknown. Unknown when closed.
    uint64_t Position() override;
    uint64_t Size() override;
    // Truncates (or extends) the file at the current position.
    bool Set_End();
    // Flushes the data of the file to the storage device.
    bool Sync();
    // The same, without the times of the file: for writes that leave its
    // size as it was, which then cost no commit of the file system's own
    // journal.
    bool Sync_Data();
    // Takes an advisory lock without waiting; false when another process
    // holds one that excludes it, or the file system has no locks
    // (Open_Failure then tells No_Locks). Released on close. A save holds
    // the exclusive lock; readers that must not see a save midway hold the
    // shared one, which does not keep other readers out.
    enum class Lock {
        Exclusive,
        Shared
    };
    bool Try_Lock(Lock kind = Lock::Exclusive);

    // Saving safely: what the file is, a second handle on it, and the
    // attributes a replacement file must take over.
    Failure Open_Failure() const { return Last_Failure; }
    // Of the open file; not Known when closed or not examinable.
    File_Identity Identity() const;
    // The identity as the opening found it, before any byte was read: what
    // Identity() said then, without asking the system again.
    File_Identity Identity_At_Open() const;
    // The file system the open file is on, by an identity that stays when
    // it is mounted again (the device number of some file systems does
    // not): with the node, what names the file across a restart. 0 when it
    // cannot be told.
    uint64_t File_System_Id() const;
    // Whether the name opened for reading is itself a link (not what it
    // leads to), known from the opening where the system tells it.
    bool Opened_Through_Link() const;
    // Another handle on the file `other` has open, sharing its position and
    // its lock; false when `other` is closed.
    bool Open_Same(const File& other);
    // Owner, group and permission bits of `from`, in that order (a change
    // of owner clears set-user-id bits).
    bool Copy_Owner_And_Mode(const File& from);
    // Every extended attribute of `from` that this process can read (access
    // control lists included), replacing those of this file.
    bool Copy_Extended_Attributes(const File& from);
    // A write within one tick of the system clock leaves the modification
    // time as it was: moves it past `before`, so that a reader that took
    // `before` sees the file changed.
    bool Mark_Modified_After(const File_Identity& before);

    // Copying between files without passing the bytes through this process
    // (File_Copy.cpp). Each call says apart a system or file system that
    // cannot do it (the caller then takes a slower way) from a real failure
    // (a full disk, an error of the device), which no slower way mends.
    enum class Copy_Result {
        Done,
        Not_Supported,
        Failed,
        Input_Ended
    };
    // Whether the file is on an overlay file system (a container's), where
    // the first opening for writing of a file of a lower layer copies it up
    // into the upper one: the file keeps its node and content, its change
    // time moves.
    bool On_Overlay() const;
    // The block size of the file system the file is on (the unit a clone
    // shares); Unknown when it is not known.
    uint64_t Block_Size() const;
    // Makes `n` bytes of this file at `at` share the storage of `n` bytes of
    // `from` at `from_at`: nothing is copied. Offsets and `n` must be
    // multiples of Block_Size() of both files, which must be on one file
    // system that shares storage between files.
    Copy_Result Clone_Range(const File& from, uint64_t from_at, uint64_t at, uint64_t n);
    // Copies `n` bytes of `from` at `from_at` to this file at `at` within
    // the system. Input_Ended when `from` ends before `n` bytes; `copied`
    // tells how many were copied whatever the result, so that a caller
    // that is told Not_Supported midway carries on from there.
    Copy_Result Copy_Range(const File& from, uint64_t from_at, uint64_t at, uint64_t n, uint64_t& copied);
    // Starts writing `n` bytes at `at` to the device without waiting for it,
    // and waits until an earlier such range is on the device: a long copy
    // then leaves little for the final flush to do.
    Copy_Result Start_Write_Back(uint64_t at, uint64_t n);
    Copy_Result Wait_Write_Back(uint64_t at, uint64_t n);
    // The file is about to be read from start to end (the source of a
    // copy): the system may read further ahead than for reads here and
    // there. Only a hint; nothing fails.
    void Expect_Sequential_Reads();
    // `n` bytes at `at` are about to be read, or written in part (a write
    // that covers part of a page reads the rest of it first): the system
    // starts reading them now, all such ranges at once, instead of one
    // after the other when each is reached. Only a hint; nothing fails.
    void Expect_Reads(uint64_t at, uint64_t n);
    // `n` bytes at `at` are not read again: the system may drop them from
    // its cache now, while a copy goes on, rather than all at once when a
    // file replaced by the copy is freed. Only a hint; nothing fails.
    void Forget_Cached(uint64_t at, uint64_t n);

    // Room made or taken inside the file without copying its data: the
    // file system moves its blocks. Both need `offset` and `n` to be
    // multiples of the file system's block size, and a range that ends
    // before the end of the file. The position stays; the size changes by
    // `n` (File_Ranges.cpp).
    enum class Range_Result {
        Done,
        Not_Supported, // by this file system or system, or for this range (misaligned)
        Failed         // no room, an I/O error: the system could not
    };
    // `n` zero bytes inserted at `offset`; what was there and after it moves
    // up by `n`.
    Range_Result Insert_Range(uint64_t offset, uint64_t n);
    // The `n` bytes at `offset` taken out; what follows moves down by `n`.
    Range_Result Collapse_Range(uint64_t offset, uint64_t n);
    // Where the first hole at or behind `from` starts: a range the file
    // system holds no blocks for, read as zeros (an insert leaves one). The
    // file's size when there is none; Unknown when the system cannot tell.
    // The position stays.
    uint64_t Next_Hole(uint64_t from);

    // Bytes delivered by Read since the object was created; kept across
    // Close and Open so a caller can measure what a whole operation read.
    uint64_t Bytes_Read() const { return Read_Count; }
    uint64_t Bytes_Written() const { return Write_Count; }
    // Every byte Read delivers from the file is also added to `meter`, which
    // another thread may read while this one works (a progress display).
    void Set_Meter(std::atomic<uint64_t>* meter) { Meter = meter; }

private:
    // The bookkeeping after a system read or write, the same on every system
    // (File_Counts.cpp): the counts, the read meter, and the cached position
    // and size.
    size_t Count_Read(size_t total);
    size_t Count_Write(size_t total, bool failed);
    // The same after bytes that reached the file at `at` without a write.
    void Count_Placed(uint64_t at, uint64_t n);
    // The modification time set one tick of the system clock past that of
    // `before` (File_Times.cpp decides when).
    bool Set_Modified_Just_After(const File_Identity& before);

#ifdef _WIN32
    // A HANDLE's value: file handles are small positive numbers, so -1
    // (INVALID_HANDLE_VALUE) marks a closed file as it does on POSIX.
    intptr_t Handle = -1;
#else
    int Handle = -1;
#endif
    Failure Last_Failure = Failure::None;
    std::string File_Name;
    File_Identity Opened_State;
    bool Through_Link = false;
    uint64_t Cached_Position = Unknown;
    uint64_t Cached_Size = Unknown;
    // A regular file: read and written at the position kept here, without a
    // system call to move the system's own.
    bool Positioned = false;
    uint64_t Read_Count = 0;
    uint64_t Write_Count = 0;
    std::atomic<uint64_t>* Meter = nullptr;
};

// Up to `size` bytes from the start of the file `name` into `buffer`, for a
// look at the first bytes of many files: one opening and one read, without
// a look at what the entry is (a folder, or a pipe without a writer, gives
// no bytes). False when it cannot be opened.
bool Read_File_Start(const std::string& name, void* buffer, size_t size, size_t& got);
// Whether a file with `journal`'s identity can only have been made by this
// program for `file`, or by someone who may write `file` anyway: private
// to its owner (mode 0600), owned by the running user, by the system's
// administrator or by the owner of `file`.
bool Made_By_Trusted_Owner(const File_Identity& journal, const File_Identity& file);
// Why a call failed, as a message puts it after a comma ("no permission").
const char* Failure_Text(File::Failure why);
// Existence (any kind of entry, links followed) and folder test.
bool Exists(const std::string& name);
bool Is_Folder(const std::string& name);
// A regular file (links followed), not a folder, pipe, socket or device.
bool Is_Regular_File(const std::string& name);
// Exists(name) && !Is_Folder(name) in one look at the entry: asked before
// every file of a batch is opened.
bool Is_Non_Folder(const std::string& name);
// Whether there is an entry of any kind under the name, the name itself not
// followed when it is a link (a dangling link is an entry): one look.
bool Entry_Exists(const std::string& name);
// Whether the entry itself is a link (a symbolic link, or on Windows any
// reparse point), not what it leads to.
bool Is_Link(const std::string& name);
// Whether the entry itself (no link followed) is a regular file of one name
// owned by this process's user or by the owner of the open `file`: what a
// save of `file` that was cut short leaves (its owner given over before the
// rename). A folder, a link or a file of another user under such a name is
// someone else's.
bool Is_Plain_File_Of(const std::string& name, const File& file);
// `why`, when given, tells why it failed.
bool Delete_File(const std::string& name, File::Failure* why = nullptr);
// Replaces `to` atomically when it exists.
bool Rename_File(const std::string& from, const std::string& to);
// Flushes a folder's entries (after a rename in it).
bool Sync_Folder(const std::string& folder);
// Of the file a name refers to, links followed; not Known when there is none.
File_Identity Identity_Of(const std::string& name);
// Of the entry itself, a link not followed: only to name its owner in a
// message, never to act on.
File_Identity Entry_Identity(const std::string& name);
// The folder part of a name ("" for a bare name, "/" for the root).
std::string Folder_Of(const std::string& path);
// Unique among the running processes of this system.
uint64_t Process_Number();
// Absolute form of a relative name (no resolution of links); the name itself
// when it is absolute already.
std::string Full_Path(const std::string& name);

struct Folder_Entry {
    std::string Name; // entry name only, without folder
    bool Is_Folder;
    // A pipe, a socket or a device (links followed): no file to look into.
    // A pipe would keep an opening waiting for a writer.
    bool Is_Other = false;
};
// Entries of `folder` whose names match `pattern` ("*" any run, "?" one byte),
// "." and ".." excluded, in the order the system gives them.
std::vector<Folder_Entry> List_Folder(const std::string& folder, const std::string& pattern);
// Identity of a folder (its device and node, links followed): the same for
// every name of one folder, empty when the folder cannot be examined. Lets a
// recursive listing notice a link back to a folder it is already inside.
std::string Folder_Identity(const std::string& folder);
bool Wildcard_Match(const std::string& pattern, const std::string& name);

// A search of a folder and every folder below it. Each folder is opened
// through the folder it is in, never by its full name: neither the depth nor
// the length of the names below the first folder is limited by the longest
// name the system accepts. Every folder (links followed) is searched once,
// by its device and node, however many links lead to it.
struct Folder_Walk {
    // Each entry that is not a folder, with its name below the first folder
    // (that folder, and a separator before each entry name on the way).
    std::function<void(const std::string& path, const Folder_Entry& entry)> Found;
    // Folders reached again (through a link, or a link to a folder that is
    // being searched) and left out.
    uint64_t Repeats = 0;
    // Each folder that could not be listed (or entered), and why; what it
    // holds is missing from the search.
    struct Failure {
        std::string Path;
        File::Failure Why;
    };
    std::vector<Failure> Failures;
};
// Searches `folder` (empty: the root folder, as in "/x*") for entries whose
// names match `pattern`; folders that match are searched in full.
void Walk_Folder(const std::string& folder, const std::string& pattern, Folder_Walk& walk);

// File identity, to tell whether two names reach one file (an output that
// would overwrite an input). A name that exists is known by its device and
// node (links followed); a name that does not exist yet by the full path it
// would be created at, links on the way resolved. Two names give the same
// text exactly when they are one file.
std::string Identity_Key(const std::string& name);
// The full path with every link resolved. For a name that does not exist,
// its folder is resolved and the last part (or the target of a dangling
// link) appended; the name made absolute when even the folder is missing.
std::string Resolved_Path(const std::string& name);
// The size of a file without opening it (Unknown when it cannot be
// examined).
uint64_t Entry_Size(const std::string& name);

struct Local_Time {
    int Year, Month, Day, Hour, Minute, Second;
};
Local_Time Now();

// The user's default locale for all categories (the front end calls it first).
void Set_User_Locale();

#ifdef _WIN32
constexpr char Path_Separator = '\\';
// Names written on the other family of systems use this one; core files
// turn the first of it in a file name into Path_Separator.
constexpr char Foreign_Path_Separator = '/';
// A name beginning with it is handed to the system unparsed; its "?" is no
// wildcard.
constexpr const char* Long_Path_Prefix = "\\\\?\\";
#else
constexpr char Path_Separator = '/';
constexpr char Foreign_Path_Separator = '\\';
constexpr const char* Long_Path_Prefix = "";
#endif
// True when the name holds "*" or "?" (the "?" of Long_Path_Prefix aside):
// the file system would search such a name instead of naming one file.
bool Has_Wildcard(const std::string& name);

} // namespace korvel
