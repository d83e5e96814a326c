// SPDX-License-Identifier: Apache-2.0
// What a Windows file is, read from an open handle: shared by the file
// object and the calls that take a name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "util/File.h"

namespace korvel::win32 {

// Volume serial number and file index for device and node; size, link
// count; last-write and change times. Not Known when the handle cannot be
// examined.
File_Identity Identity_Of_Handle(HANDLE handle);
// Who owns the file and who else may change or read it, from the security
// descriptor of a handle opened with READ_CONTROL (as every File mode is):
// the owner as its Sid_Number, the access list as the mode bits it comes
// to. Only the owner, this process's user, the administrators and the
// system count as the owner's part (0600); anyone else allowed to read
// adds 044, to write (or to change the list or the owner) 022. A list
// that is missing allows everyone everything. Owner 0 and mode 0 when the
// descriptor cannot be read.
void Add_Owner_And_Access(HANDLE handle, File_Identity& identity);
// A number standing for a security identifier, equal for equal ones.
uint64_t Sid_Number(PSID sid);
// The user this process runs as, the bytes of its security identifier;
// empty when the system does not tell.
std::vector<uint8_t> Process_User_Sid();
// Whether an owner number is this process's user, the administrators or
// the system: the owners a file this program made can have.
bool Is_User_Or_Administrator(uint64_t owner);
// Device and node as text: the same for every name of one file.
std::string Node_Text(const File_Identity& identity);

} // namespace korvel::win32
