// SPDX-License-Identifier: Apache-2.0
// File-system calls on POSIX systems: attributes, delete, rename, folder
// listing, full paths, local time and locale. A port to another system
// replaces this file together with util/File.cpp.

#include "util/File.h"
#include "util/Io_Record.h"
#include "util/Path_At.h"
#include "util/System_Failure.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <set>
#include <utility>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The folders on the way of a long name: only searched through, never read.
#ifdef O_PATH
constexpr int Way_Flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int Way_Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int Open_Folder_At(int folder, const char* name, int flags)
{
    int handle;
    do
        handle = ::openat(folder, name, flags);
    while (handle < 0 && errno == EINTR);
    return handle;
}

} // namespace

Path_At::Path_At(const std::string& name) : Handle(AT_FDCWD), Rest(name)
{
    if (name.size() < PATH_MAX) return;
    const size_t last = name.rfind(Path_Separator);
    if (last == std::string::npos) return;
    const int error = errno;
    int folder = AT_FDCWD;
    size_t start = 0;
    // Each step is the longest run of whole folder names that the system
    // takes; a folder name itself is far shorter than that.
    while (name.size() - start >= PATH_MAX) {
        const size_t cut = name.rfind(Path_Separator, start + PATH_MAX - 1);
        if (cut == std::string::npos || cut < start || cut > last) break;
        const std::string step = cut == 0 ? std::string(1, Path_Separator) : name.substr(start, cut - start);
        const int next = Open_Folder_At(folder, step.empty() ? "." : step.c_str(), Way_Flags);
        if (folder != AT_FDCWD) ::close(folder);
        folder = next;
        if (folder < 0) break;
        start = cut + 1;
    }
    if (folder >= 0 && name.size() - start < PATH_MAX) {
        Handle = folder;
        Rest = name.substr(start);
    } else if (folder >= 0 && folder != AT_FDCWD) {
        ::close(folder);
    }
    // Whatever failed on the way, the call made with the name says why.
    errno = error;
}

Path_At::~Path_At()
{
    if (Handle != AT_FDCWD) ::close(Handle);
}

namespace {

bool Stat(const std::string& name, struct stat& info)
{
    if (name.empty()) return false;
    const Path_At at(name);
    return ::fstatat(at.Folder(), at.Name(), &info, 0) == 0;
}

bool Lstat(const std::string& name, struct stat& info)
{
    const Path_At at(name);
    return ::fstatat(at.Folder(), at.Name(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string Join_Path(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == Path_Separator)
        return folder + name;
    return folder + Path_Separator + name;
}

// Device and node: the same for every name of one file.
std::string Node_Text(const struct stat& info)
{
    return std::to_string(uint64_t(info.st_dev)) + ":" + std::to_string(uint64_t(info.st_ino));
}

struct Dir_Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

bool Exists(const std::string& name)
{
    struct stat info;
    return Stat(name, info);
}

bool Is_Folder(const std::string& name)
{
    struct stat info;
    return Stat(name, info) && S_ISDIR(info.st_mode);
}

bool Is_Non_Folder(const std::string& name)
{
    struct stat info;
    return Stat(name, info) && !S_ISDIR(info.st_mode);
}

bool Is_Regular_File(const std::string& name)
{
    struct stat info;
    return Stat(name, info) && S_ISREG(info.st_mode);
}

bool Entry_Exists(const std::string& name)
{
    struct stat info;
    return Lstat(name, info);
}

bool Is_Link(const std::string& name)
{
    struct stat info;
    return Lstat(name, info) && S_ISLNK(info.st_mode);
}

bool Is_Plain_File_Of(const std::string& name, const File& file)
{
    struct stat info;
    if (!Lstat(name, info) || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    if (info.st_uid == ::geteuid())
        return true;
    const File_Identity owner = file.Identity();
    return owner.Known && uint64_t(info.st_uid) == owner.Owner;
}

bool Delete_File(const std::string& name, File::Failure* why)
{
    const Path_At at(name);
    if (::unlinkat(at.Folder(), at.Name(), 0) == 0) {
        io_record::Unlinked(name);
        return true;
    }
    if (why)
        *why = Failure_Of(errno);
    return false;
}

bool Rename_File(const std::string& from, const std::string& to)
{
    const Path_At old_name(from), new_name(to);
    if (::renameat(old_name.Folder(), old_name.Name(), new_name.Folder(), new_name.Name()) != 0) return false;
    io_record::Renamed(from, to);
    return true;
}

bool Sync_Folder(const std::string& folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
    const Path_At at(name);
    const int handle = Open_Folder_At(at.Folder(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    int result;
    do
        result = ::fsync(handle);
    while (result != 0 && errno == EINTR);
    ::close(handle);
    if (result == 0) io_record::Folder_Synced(name);
    return result == 0;
}

std::string Full_Path(const std::string& name)
{
    if (!name.empty() && name[0] == Path_Separator)
        return name;
    std::string folder(256, '\0');
    for (;;) {
        if (::getcwd(&folder[0], folder.size()) != nullptr) {
            folder.resize(folder.find('\0'));
            break;
        }
        if (errno != ERANGE)
            return name;
        folder.resize(folder.size() * 2);
    }
    return Join_Path(folder, name);
}

std::vector<Folder_Entry> List_Folder(const std::string& folder, const std::string& pattern)
{
    std::vector<Folder_Entry> entries;
    const Path_At at(folder.empty() ? std::string(".") : folder);
    const int handle = Open_Folder_At(at.Folder(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return entries;
    const std::unique_ptr<DIR, Dir_Closer> dir(::fdopendir(handle));
    if (!dir) {
        ::close(handle);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!Wildcard_Match(pattern, name))
            continue;
        // d_type may be DT_UNKNOWN and never follows links: stat is asked
        // only for those, which saves a system call for each file of a
        // large folder. A dangling link counts as a file: opening it says
        // that it is missing.
        Folder_Entry listed{name, entry->d_type == DT_DIR};
        struct stat info;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (Stat(Join_Path(folder, name), info)) {
                listed.Is_Folder = S_ISDIR(info.st_mode);
                listed.Is_Other = !listed.Is_Folder && !S_ISREG(info.st_mode);
            }
        } else {
            listed.Is_Other = entry->d_type != DT_REG && entry->d_type != DT_DIR;
        }
        entries.push_back(std::move(listed));
    }
    return entries;
}

namespace {

// One walk's state: the folders searched so far.
class Folder_Search {
public:
    explicit Folder_Search(Folder_Walk& walk) : Walk(walk) {}

    // `handle` is an open folder, given to the search, named `path`.
    void Search(int handle, const std::string& path, const std::string& pattern);
    // False for a folder searched already (its handle then closed).
    bool First_Visit(int handle);

private:
    Folder_Walk& Walk;
    std::set<std::pair<uint64_t, uint64_t>> Searched;
};

bool Folder_Search::First_Visit(int handle)
{
    struct stat info;
    // A folder that cannot be examined is searched: it cannot be told from another.
    if (::fstat(handle, &info) != 0 || Searched.emplace(uint64_t(info.st_dev), uint64_t(info.st_ino)).second)
        return true;
    ::close(handle);
    ++Walk.Repeats;
    return false;
}

void Folder_Search::Search(int handle, const std::string& path, const std::string& pattern)
{
    const std::unique_ptr<DIR, Dir_Closer> dir(::fdopendir(handle));
    if (!dir) {
        Walk.Failures.push_back({path, Failure_Of(errno)});
        ::close(handle);
        return;
    }
    // Entered once the listing is over: a folder holds one handle while
    // those below it are searched, not one per entry.
    std::vector<std::string> folders;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) Walk.Failures.push_back({path, Failure_Of(errno)});
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !Wildcard_Match(pattern, name))
            continue;
        // d_type may be DT_UNKNOWN and never follows links: stat is asked
        // only for those, which saves a system call for each file of a
        // large folder. A dangling link counts as a file: opening it says
        // that it is missing.
        Folder_Entry listed{name, entry->d_type == DT_DIR};
        struct stat info;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir.get()), name.c_str(), &info, 0) == 0) {
                listed.Is_Folder = S_ISDIR(info.st_mode);
                listed.Is_Other = !listed.Is_Folder && !S_ISREG(info.st_mode);
            }
        } else {
            listed.Is_Other = entry->d_type != DT_REG && entry->d_type != DT_DIR;
        }
        if (listed.Is_Folder)
            folders.push_back(name);
        else
            Walk.Found(path + Path_Separator + name, listed);
    }
    for (const std::string& name : folders) {
        const std::string below = path + Path_Separator + name;
        int child;
        do
            child = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (child < 0 && errno == EINTR);
        if (child < 0) {
            Walk.Failures.push_back({below, Failure_Of(errno)});
            continue;
        }
        if (First_Visit(child))
            Search(child, below, "*");
    }
}

} // namespace

void Walk_Folder(const std::string& folder, const std::string& pattern, Folder_Walk& walk)
{
    const std::string listed = folder.empty() ? std::string(1, Path_Separator) : folder;
    const Path_At at(listed);
    const int handle = Open_Folder_At(at.Folder(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        walk.Failures.push_back({listed, Failure_Of(errno)});
        return;
    }
    Folder_Search search(walk);
    if (search.First_Visit(handle))
        search.Search(handle, folder, pattern);
}

std::string Folder_Identity(const std::string& folder)
{
    struct stat info;
    if (!Stat(folder.empty() ? std::string(".") : folder, info) || !S_ISDIR(info.st_mode))
        return {};
    return Node_Text(info);
}

// File identity.

namespace {

// Links in a chain of dangling links followed at most; the system's own
// limit is of this order, and a loop must end.
constexpr int Link_Hops = 40;

std::string Real_Path(const std::string& name)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string Link_Target(const std::string& name)
{
    std::string target(256, '\0');
    for (;;) {
        const Path_At at(name);
        const ssize_t got = ::readlinkat(at.Folder(), at.Name(), &target[0], target.size());
        if (got < 0)
            return {};
        if (size_t(got) < target.size()) {
            target.resize(size_t(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

std::string Resolved_Path(const std::string& name)
{
    std::string path = Full_Path(name);
    for (int hop = 0; hop < Link_Hops; ++hop) {
        const std::string real = Real_Path(path);
        if (!real.empty())
            return real;
        const size_t last = path.rfind(Path_Separator);
        if (last == std::string::npos)
            return path; // no working folder to resolve against
        const std::string folder = path.substr(0, last == 0 ? 1 : last);
        const std::string leaf = path.substr(last + 1);
        struct stat info;
        if (Lstat(path, info) && S_ISLNK(info.st_mode)) {
            // A dangling link: the file would be created at its target.
            const std::string target = Link_Target(path);
            if (target.empty())
                return path;
            path = target[0] == Path_Separator ? target : Join_Path(folder, target);
            continue;
        }
        const std::string real_folder = Real_Path(folder);
        return real_folder.empty() ? path : Join_Path(real_folder, leaf);
    }
    return path;
}

std::string Identity_Key(const std::string& name)
{
    struct stat info;
    if (Stat(name, info))
        return "node " + Node_Text(info);
    return "path " + Resolved_Path(name);
}

uint64_t Entry_Size(const std::string& name)
{
    struct stat info;
    if (!Stat(name, info) || !S_ISREG(info.st_mode))
        return Unknown;
    return uint64_t(info.st_size);
}

Local_Time Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour, parts.tm_min, parts.tm_sec};
}

void Set_User_Locale()
{
    std::setlocale(LC_ALL, "");
}

// ---- Saving safely: where a file really is ----

std::string Folder_Of(const std::string& path)
{
    const size_t slash = path.rfind(Path_Separator);
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

uint64_t Process_Number()
{
    return uint64_t(::getpid());
}

} // namespace korvel
