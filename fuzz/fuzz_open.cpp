// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes opened as an AVI file, with and without hashing, and every
// report built from the result. The bytes are read from memory: no file is
// written.
#include <cstddef>
#include <cstdint>

#include "handler/Riff_Document.h"
#include "util/Memory_Source.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const bool hashing : {false, true}) {
        Memory_Source source(data, size);
        Riff_Document document;
        document.Settings.Md5_Generate = hashing;
        document.Settings.Md5_Verify = hashing;
        document.Open("fuzzed.avi", source);
        (void)document.Tech_File_Line();
        (void)document.Core_File_Line();
        (void)document.Trace_Text();
        (void)document.Get("tdat");
        (void)document.Get("info");
    }
    return 0;
}
