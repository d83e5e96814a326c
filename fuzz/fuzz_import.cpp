// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes imported as a CSV or XML core file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fuzz_Files.h"
#include "core/Core.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The import opens every file a row names, and lists folders recursively:
    // keep it inside the empty folder the fuzzer runs in.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos
        || text.find("..") != std::string::npos)
        return 0;
    static const std::string path = fuzz::Scratch_Path(".core");
    fuzz::Write_File(path, data, size);
    Core core;
    core.Setup().Continue_Errors = true;
    core.In_Core_Import(path);
    return 0;
}
