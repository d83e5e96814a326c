// SPDX-License-Identifier: Apache-2.0
#include "Fuzz_Files.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace korvel::fuzz {

// Builds scratch paths around a random token drawn on the first call and kept, so that the same
// ending gives the same path again; Write_File replaces what the path held.
std::string Scratch_Path(const std::string& ending)
{
    static const std::string token = std::to_string(std::random_device{}());
    return (std::filesystem::temp_directory_path() / ("korvel_fuzz_" + token + ending)).string();
}

void Write_File(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace korvel::fuzz
