// SPDX-License-Identifier: Apache-2.0
// Bytes from the operating system's random source, for secrets that another
// program on the machine must not guess (the token of the local server).
#pragma once

#include <cstddef>
#include <string>

namespace korvel {

// False when the system could not give all `n` bytes.
bool Random_Bytes(void* buffer, size_t n);
// `bytes` random bytes as lower-case hex digits; empty on failure.
std::string Random_Hex(size_t bytes);

} // namespace korvel
