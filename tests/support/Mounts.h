// SPDX-License-Identifier: Apache-2.0
// Folders on the file systems a save behaves differently on: XFS and btrfs
// (they clone), tmpfs (memory only), and ext4 (the build folder as a rule).
// .ci/mounts, run as root, loop-mounts the first three and names them in
// KORVEL_TEST_XFS, KORVEL_TEST_BTRFS and KORVEL_TEST_TMPFS; without those
// variables its default folders are looked at.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::test {

enum class Mount_Kind {
    Xfs,
    Btrfs,
    Tmpfs,
    Ext4
};

// The name of the file system ("xfs", "btrfs", "tmpfs", "ext4").
const char* Mount_Name(Mount_Kind kind);
// A folder on such a file system that this process may write in; empty
// when there is none, and `why` then says how to get one (the test skips).
std::string Mount_Folder(Mount_Kind kind, std::string* why);
// A fresh folder on such a file system, removed with everything in it at
// the end; Path empty when there is none (`why` says why).
struct Mount_Dir {
    Mount_Dir(Mount_Kind kind, std::string* why);
    ~Mount_Dir();
    Mount_Dir(const Mount_Dir&) = delete;
    Mount_Dir& operator=(const Mount_Dir&) = delete;
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};
// The type of the file system `folder` is on, as Mount_Name gives it.
std::string File_System_Of(const std::string& folder);
// Bytes in use on the file system of `folder`, after its pending writes
// reached it; Unknown when it cannot be told.
uint64_t Used_Bytes(const std::string& folder);

} // namespace korvel::test
