// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes opened as an AVI file, a few fields set, saved to a scratch
// copy and read back; then the same fields removed and saved again. A file
// that reads and saves must read back with the values that were set, and its
// audio and video data must be what they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Fuzz_Files.h"
#include "handler/Riff_Document.h"
#include "util/File.h"

using namespace korvel;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// The entries of a digest text, a trailing empty one included.
std::vector<std::string> Entries(const std::string& text)
{
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    for (size_t start = 0;;) {
        const size_t next = text.find(" / ", start);
        entries.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos) return entries;
        start = next + 3;
    }
}

// The "MD5 " chunk has 16 bytes for every stream: a stream without data is
// embedded as an empty entry and reads back as zeros.
bool Same_Digests(const std::string& set, const std::string& read)
{
    const std::vector<std::string> s = Entries(set), r = Entries(read);
    if (r.size() < s.size()) return false;
    for (size_t i = 0; i < r.size(); ++i) {
        const std::string a = i < s.size() ? s[i] : std::string();
        if (a == r[i]) continue;
        if (a.empty() && r[i].find_first_not_of('0') == std::string::npos) continue;
        return false;
    }
    return true;
}

void Expect_Read_Back(const Riff_Document& document, const Fields& applied, const char* round)
{
    if (!document.IsParsed)
        Fail(std::string(round) + ": saved file does not read back: " + document.Errors_Text());
    for (const auto& field : applied)
        if (document.Get(field.first) != field.second)
            Fail(std::string(round) + ": " + field.first + " reads back as \"" + document.Get(field.first)
                 + "\", set \"" + field.second + "\"");
}

// The digests of the audio and video data as they are in the file now.
std::string Data_Digests(const std::string& path)
{
    Riff_Document document;
    document.Settings.Md5_Generate = true;
    if (!document.Open(path) || !document.IsParsed) Fail("saved file does not open again");
    return document.Get("MD5Generated");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::Scratch_Path(".avi");
    fuzz::Write_File(path, data, size);
    Delete_File(path + ".tmp");

    Riff_Document document;
    document.Settings.Md5_Generate = true;
    document.Settings.Md5_Embed = true;
    // New INFO and MD5 chunks go either behind the header list or to the end
    // of the "AVI " list: the input's length picks one, so both are reached.
    document.Settings.Append = (size & 1) != 0;
    if (!document.Open(path) || !document.IsParsed) return 0;
    const std::string digests = document.Get("MD5Generated");

    const Fields fields = {
        {"INAM", "Fuzzed title"},
        {"tc_a", "01:00:00:00"},
        {"xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
    };
    Fields applied;
    for (const auto& field : fields)
        if (document.Set(field.first, field.second)) applied.push_back(field);
    const std::string md5 = document.Get("MD5Stored");
    if (!document.Save()) return 0;

    // Save read the written file back: it must have parsed, with the values set.
    Expect_Read_Back(document, applied, "set");
    if (!Same_Digests(md5, document.Get("MD5Stored")))
        Fail("MD5Stored reads back as \"" + document.Get("MD5Stored") + "\", set \"" + md5 + "\"");
    if (Data_Digests(path) != digests) Fail("the audio and video data changed in the save");

    // Taking the values out again removes chunks and lists, and shrinks
    // where the first round grew.
    Fields removed;
    for (const auto& field : applied)
        if (document.Set(field.first, "")) removed.push_back({field.first, ""});
    if (removed.empty() || !document.Save()) return 0;
    Expect_Read_Back(document, removed, "remove");
    if (Data_Digests(path) != digests) Fail("the audio and video data changed in the second save");
    return 0;
}
