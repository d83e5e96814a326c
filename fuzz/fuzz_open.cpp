// Arbitrary bytes opened as an AVI file, with and without hashing, and every
// report built from the result.
#include <cstddef>
#include <cstdint>

#include "Fuzz_Files.h"
#include "handler/Riff_Document.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::Scratch_Path(".avi");
    fuzz::Write_File(path, data, size);
    for (const bool hashing : {false, true}) {
        Riff_Document document;
        document.Md5_Generate = hashing;
        document.Md5_Verify = hashing;
        document.Open(path);
        (void)document.Tech_File_Line();
        (void)document.Core_File_Line();
        (void)document.Trace_Text();
        (void)document.Get("tdat");
        (void)document.Get("info");
    }
    return 0;
}
