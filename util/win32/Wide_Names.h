// SPDX-License-Identifier: Apache-2.0
// File names between the UTF-8 texts of the tree and the UTF-16 names of
// the Win32 calls, and the "\\?\" form that lifts the 260-character limit.
#pragma once

#include <string>

namespace korvel::win32 {

// UTF-8 to UTF-16. A text that is no valid UTF-8 is taken in the ANSI code
// page: core files written by Windows programs name files that way.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
// GetFullPathNameW of the name; empty when the system cannot form it.
std::wstring Full_Name(const std::wstring& name);
// The name to hand to a Win32 file call: as given while it is short (so
// relative names and device names keep their meaning), otherwise its full
// path behind "\\?\" ("\\?\UNC\" for a network share). A name that carries
// the prefix already goes to the system unchanged.
std::wstring System_Name(const std::string& name);

} // namespace korvel::win32
