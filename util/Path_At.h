// SPDX-License-Identifier: Apache-2.0
// A name as a folder and a name inside it, for the system calls that take
// the two (openat, fstatat, unlinkat, renameat): a name longer than the
// longest the system takes whole (a file deeper than PATH_MAX, which a
// folder search finds) is reached folder by folder, each opened through the
// one before it, every step short enough. A shorter name goes to the system
// as it is. POSIX systems only; on Windows the long-path form of a name
// reaches any depth.
#pragma once

#include <string>

namespace korvel {

class Path_At {
public:
    explicit Path_At(const std::string& name);
    ~Path_At();
    Path_At(const Path_At&) = delete;
    Path_At& operator=(const Path_At&) = delete;

    // The folder (or the working folder) the name is relative to. When a
    // folder on the way can not be opened, the whole name relative to the
    // working folder, which the system then refuses as it always did.
    int Folder() const { return Handle; }
    const char* Name() const { return Rest.c_str(); }

private:
    int Handle;
    std::string Rest;
};

} // namespace korvel
