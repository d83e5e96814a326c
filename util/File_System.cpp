// File-system calls on POSIX systems: attributes, delete, rename, folder
// listing, full paths, local time and locale. A port to another system
// replaces this file together with util/File.cpp.

#include "util/File.h"

#include <cerrno>
#include <clocale>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

bool Stat(const std::string& name, struct stat& info)
{
    return !name.empty() && ::stat(name.c_str(), &info) == 0;
}

std::string Join_Path(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == Path_Separator)
        return folder + name;
    return folder + Path_Separator + name;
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

bool Is_Regular_File(const std::string& name)
{
    struct stat info;
    return Stat(name, info) && S_ISREG(info.st_mode);
}

bool Delete_File(const std::string& name)
{
    return ::unlink(name.c_str()) == 0;
}

bool Rename_File(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool Sync_Folder(const std::string& folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
    int handle;
    do
        handle = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return false;
    int result;
    do
        result = ::fsync(handle);
    while (result != 0 && errno == EINTR);
    ::close(handle);
    return result == 0;
}

bool Copy_Permissions(const std::string& from, const std::string& to)
{
    struct stat info;
    if (!Stat(from, info))
        return false;
    return ::chmod(to.c_str(), info.st_mode & 07777) == 0;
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
    const std::unique_ptr<DIR, Dir_Closer> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!Wildcard_Match(pattern, name))
            continue;
        // d_type may be DT_UNKNOWN and never follows links: ask stat.
        entries.push_back({name, Is_Folder(Join_Path(folder, name))});
    }
    return entries;
}

std::string Folder_Identity(const std::string& folder)
{
    struct stat info;
    if (!Stat(folder.empty() ? std::string(".") : folder, info) || !S_ISDIR(info.st_mode))
        return {};
    return std::to_string(uint64_t(info.st_dev)) + ":" + std::to_string(uint64_t(info.st_ino));
}

std::string Entry_Identity(const std::string& name)
{
    struct stat info;
    if (!Stat(name, info))
        return {};
    return std::to_string(uint64_t(info.st_dev)) + ":" + std::to_string(uint64_t(info.st_ino));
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

} // namespace korvel
