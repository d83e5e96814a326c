// SPDX-License-Identifier: Apache-2.0
#include "support/Front_Layout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace korvel::test {

namespace {

// The headers of any file ffmpeg writes end well before this.
constexpr size_t Head_Bytes = 1 << 20;

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

std::string Put32(uint64_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(uint8_t(value >> (8 * i)));
    return out;
}

bool Fail(std::string* why, const std::string& text)
{
    if (why) *why = text;
    return false;
}

// The chunks of `head` from `at` to `end` without fillers, the lists among
// them rewritten the same way. `movi`: where the movie data start, when the
// walk reached them (it stops there).
bool Without_Fillers(const std::string& head, size_t at, size_t end, std::string& out, size_t* movi,
                     std::string* why)
{
    while (at < end) {
        if (end - at < 8) return Fail(why, "a chunk header is cut short at " + std::to_string(at));
        const std::string id = head.substr(at, 4);
        const uint64_t size = Le32(head, at + 4);
        const uint64_t total = 8 + size + (size & 1);
        const bool is_list = id == "LIST" && size >= 4;
        if (movi && is_list && head.compare(at + 8, 4, "movi") == 0) {
            *movi = at;
            return true;
        }
        if (total > end - at) return Fail(why, "the chunk at " + std::to_string(at) + " runs past its list");
        if (id == "indx") return Fail(why, "an OpenDML index gives offsets in the file, which would move");
        if (id == "JUNK") {
            at += size_t(total);
            continue;
        }
        if (is_list) {
            std::string body;
            if (!Without_Fillers(head, at + 12, at + 8 + size_t(size), body, nullptr, why)) return false;
            out += "LIST" + Put32(4 + body.size()) + head.substr(at + 8, 4) + body;
        } else {
            out += head.substr(at, size_t(total));
        }
        at += size_t(total);
    }
    return !movi || Fail(why, "no movie data in the first megabyte");
}

} // namespace

bool Copy_With_Movie_Data_In_Front(const std::string& source, const std::string& target, std::string* why)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) return Fail(why, "cannot open " + source);
    in.seekg(0, std::ios::end);
    const uint64_t file_size = uint64_t(in.tellg());
    in.seekg(0);
    std::string head(size_t(std::min<uint64_t>(file_size, Head_Bytes)), '\0');
    if (!in.read(&head[0], std::streamsize(head.size()))) return Fail(why, "cannot read " + source);
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "AVI ") != 0)
        return Fail(why, source + " is not an AVI file");
    if (uint64_t(Le32(head, 4)) + 8 != file_size) return Fail(why, source + " is not one RIFF list");
    std::string header;
    size_t movi = 0;
    if (!Without_Fillers(head, 12, head.size(), header, &movi, why)) return false;

    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << "RIFF" << Put32(4 + header.size() + (file_size - movi)) << "AVI " << header;
    in.seekg(std::streamoff(movi));
    std::vector<char> buffer(Head_Bytes);
    for (uint64_t left = file_size - movi; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
        if (!in.read(buffer.data(), std::streamsize(n))) return Fail(why, "cannot read " + source);
        out.write(buffer.data(), std::streamsize(n));
        left -= n;
    }
    out.close();
    return out ? true : Fail(why, "cannot write " + target);
}

} // namespace korvel::test
