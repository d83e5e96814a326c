// SPDX-License-Identifier: Apache-2.0
// The handler and the import read files by name: each fuzz input is written
// to a scratch file first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::fuzz {

// A scratch path private to this process, in the system's temporary folder.
std::string Scratch_Path(const std::string& ending);
void Write_File(const std::string& path, const uint8_t* data, size_t size);

} // namespace korvel::fuzz
