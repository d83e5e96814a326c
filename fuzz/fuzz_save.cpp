// Arbitrary bytes opened as an AVI file, a few fields set, saved to a scratch
// copy and read back. A file that reads and saves must read back with the
// values that were set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Fuzz_Files.h"
#include "handler/Riff_Document.h"
#include "util/File.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::Scratch_Path(".avi");
    fuzz::Write_File(path, data, size);
    Delete_File(path + ".tmp");

    Riff_Document document;
    document.Md5_Generate = true;
    document.Md5_Embed = true;
    if (!document.Open(path) || !document.IsParsed) return 0;

    const std::vector<std::pair<std::string, std::string>> fields = {
        {"INAM", "Fuzzed title"},
        {"tc_a", "01:00:00:00"},
        {"xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
    };
    std::vector<std::pair<std::string, std::string>> applied;
    for (const auto& field : fields)
        if (document.Set(field.first, field.second)) applied.push_back(field);
    const std::string md5 = document.Get("MD5Stored");
    if (!document.Save()) return 0;

    // Save read the written file back: it must have parsed, with the values set.
    if (!document.IsParsed) {
        std::fprintf(stderr, "saved file does not read back: %s\n", document.Errors_Text.c_str());
        std::abort();
    }
    for (const auto& field : applied) {
        if (document.Get(field.first) != field.second) {
            std::fprintf(stderr, "%s reads back as \"%s\"\n", field.first.c_str(), document.Get(field.first).c_str());
            std::abort();
        }
    }
    if (document.Get("MD5Stored") != md5) {
        std::fprintf(stderr, "MD5Stored reads back as \"%s\", set \"%s\"\n", document.Get("MD5Stored").c_str(), md5.c_str());
        std::abort();
    }
    return 0;
}
