// SPDX-License-Identifier: Apache-2.0
// What a Windows file is, read from an open handle: shared by the file
// object and the calls that take a name.
#pragma once

#include <string>
#include <windows.h>

#include "util/File.h"

namespace korvel::win32 {

// Volume serial number and file index for device and node; size, link
// count; last-write and change times. Not Known when the handle cannot be
// examined.
File_Identity Identity_Of_Handle(HANDLE handle);
// Device and node as text: the same for every name of one file.
std::string Node_Text(const File_Identity& identity);

} // namespace korvel::win32
