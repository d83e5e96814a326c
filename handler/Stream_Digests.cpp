// SPDX-License-Identifier: Apache-2.0
#include "handler/Stream_Digests.h"

#include <algorithm>

#include "handler/Digest_List.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Writes the digests of each file's streams as a text list, parses such a list, and compares a
// file's listed digests with the ones found. The header and the parser share this one description
// of the list. A stream's number is its position among the entries of the digest text, so empty
// entries are skipped in the output but still counted.
const Digest_List_Kind Stream_Kind = {"stream digests", "stream", "stream", 2};

} // namespace

std::string Stream_List_Header(Hash_Algorithm algorithm) { return Digest_List_Header(Stream_Kind, algorithm); }

std::string Stream_List_Section(const std::string& name, const std::string& digests)
{
    std::string text = Digest_List_File_Line(name);
    const std::vector<std::string> entries = Stream_Entries(digests);
    // With entries "aa", "" and "cc", the lines are numbered 0 and 2.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].empty()) text += Format_Unsigned(i) + ", " + entries[i] + "\n";
    return text;
}

bool Parse_Stream_List(const List_Lines& lines, Stream_List& list, std::string& error)
{
    std::map<uint32_t, std::string>* file = nullptr;
    Digest_List_Reader reader;
    reader.File = [&](const std::string& name) {
        // Map nodes do not move, so the pointer stays valid while later files are added. A name
        // met again starts empty, so its last section counts.
        file = &list.Files[name];
        file->clear();
    };
    reader.Item = [&](const std::vector<std::string>& cells) {
        uint64_t stream = 0;
        std::string bytes;
        // The range is checked before the number is narrowed to 32 bits, and a stream listed twice
        // is refused. `file` is null until a file line was read, so items must follow one.
        if (!Parse_List_Number(cells[0], stream) || stream > 99 || file->count(uint32_t(stream))
            || !Parse_List_Digest(cells[1], Names_Of(list.Algorithm).Size, bytes))
            return false;
        (*file)[uint32_t(stream)] = cells[1];
        return true;
    };
    return Parse_Digest_List(lines, Stream_Kind, list.Algorithm, reader, error);
}

std::vector<size_t> Stream_Differences(const std::map<uint32_t, std::string>& listed, const std::string& digests)
{
    const std::vector<std::string> entries = Stream_Entries(digests);
    size_t streams = entries.size();
    // Listed streams past the last entry must be visited too: two entries and a listed stream 3
    // give four rounds.
    if (!listed.empty()) streams = std::max<size_t>(streams, size_t(listed.rbegin()->first) + 1);
    std::vector<size_t> differ;
    for (size_t i = 0; i < streams; ++i) {
        const auto want = listed.find(uint32_t(i));
        const std::string& found = i < entries.size() ? entries[i] : std::string();
        // Unlisted and without data both read as empty, so they match.
        if ((want == listed.end() ? std::string() : want->second) != found) differ.push_back(i);
    }
    return differ;
}

} // namespace korvel
