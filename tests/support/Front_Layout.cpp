// SPDX-License-Identifier: Apache-2.0
#include "support/Front_Layout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <utility>
#include <vector>

namespace korvel::test {

namespace {

// The headers of any file ffmpeg writes end well before this.
constexpr size_t Head_Bytes = 1 << 20;

// Reads four bytes, lowest first: 10 01 00 00 in hex gives 0x110, that is 272. The caller makes
// sure that `at + 4` stays within `bytes`, as nothing is checked here.
uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The counterpart of Le32. Bits above the low 32 are dropped without notice, so a size that may
// grow past them has to be checked by the caller.
std::string Put32(uint64_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(uint8_t(value >> (8 * i)));
    return out;
}

// Gives back false so that a caller can set the reason and leave in one statement; `why` may be
// null.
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
        // Chunks are padded to an even length and the pad byte is not in `size`: a size of 5 takes
        // 8 + 5 + 1 = 14 bytes.
        const uint64_t total = 8 + size + (size & 1);
        const bool is_list = id == "LIST" && size >= 4;
        // Tested before the length check below, because the movie data normally run past the end
        // of `head`. Nested calls pass a null `movi` and so don't stop here.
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
            // The content starts after id, size and list type: a list at 100 with size 20 is
            // walked from 112 to 128.
            if (!Without_Fillers(head, at + 12, at + 8 + size_t(size), body, nullptr, why)) return false;
            // The size is counted anew, since fillers inside may be gone; the 4 is the list type.
            // No pad byte is needed, as each piece added to `body` has an even length.
            out += "LIST" + Put32(4 + body.size()) + head.substr(at + 8, 4) + body;
        } else {
            out += head.substr(at, size_t(total));
        }
        at += size_t(total);
    }
    // Reaching the end is success for a nested list, but failure for the outermost walk, which has
    // to meet the movie data.
    return !movi || Fail(why, "no movie data in the first megabyte");
}

// The movie data `repeats` times over, and the legacy index behind them
// with each copy's entries following its copy: a longer film of the same
// frames. The frame counts of the headers grow with them.
bool Repeat_Movie_Data(std::ifstream& in, std::ofstream& out, std::string header, uint64_t movi,
                       uint64_t file_size, unsigned repeats, std::string* why)
{
    std::string movi_header(12, '\0');
    in.seekg(std::streamoff(movi));
    if (!in.read(&movi_header[0], 12)) return Fail(why, "cannot read the movie data's header");
    const uint64_t movi_size = Le32(movi_header, 4);
    // `body` leaves out the "movi" type. With the list at 1000 and a size of 504, `body` is 500
    // and the rest starts at 1512. A size below 4 would wrap around here, and is refused before
    // `body` is used.
    const uint64_t body = movi_size - 4, rest_at = movi + 8 + movi_size;
    if ((movi_size & 1) || movi_size < 4 || rest_at > file_size) return Fail(why, "the movie data's size is odd or too large");
    std::string rest(size_t(file_size - rest_at), '\0');
    in.seekg(std::streamoff(rest_at));
    if (!rest.empty() && !in.read(&rest[0], std::streamsize(rest.size()))) return Fail(why, "cannot read the index");
    // Entries of 16 bytes; the offsets (at 8) count from the "movi" type.
    std::string rest_out;
    for (size_t at = 0; at < rest.size();) {
        if (rest.size() - at < 8) return Fail(why, "a chunk behind the movie data is cut short");
        const uint64_t size = Le32(rest, at + 4), total = 8 + size + (size & 1);
        if (total > rest.size() - at) return Fail(why, "a chunk behind the movie data runs past the file");
        if (rest.compare(at, 4, "idx1") != 0) {
            rest_out += rest.substr(at, size_t(total));
        } else {
            // Cuts off an incomplete last entry: 40 bytes give 32, two entries.
            const std::string entries = rest.substr(at + 8, size_t(size) / 16 * 16);
            rest_out += "idx1" + Put32(entries.size() * repeats);
            // The copies lie back to back in one list, so copy k is shifted by k times `body`:
            // with a body of 500, offset 4 becomes 4, 504 and 1004.
            for (unsigned k = 0; k < repeats; ++k)
                for (size_t e = 0; e < entries.size(); e += 16)
                    rest_out += entries.substr(e, 8) + Put32(Le32(entries, e + 8) + k * body) + entries.substr(e + 12, 4);
        }
        at += size_t(total);
    }
    // The total frames of the main header, the length of each stream.
    for (const auto& [id, field] : {std::pair<const char*, size_t>{"avih", 8 + 16}, {"strh", 8 + 32}})
        for (size_t at = header.find(id); at != std::string::npos; at = header.find(id, at + 4))
            if (at + field + 4 <= header.size())
                header.replace(at + field, 4, Put32(uint64_t(Le32(header, at + field)) * repeats));
    // Counts what follows the size field: "AVI ", the headers, the 12 bytes that open the movie
    // list, the copies and the rest. Checked before the first write, as Put32 would cut a larger
    // value.
    const uint64_t riff = 4 + header.size() + 12 + body * repeats + rest_out.size();
    if (riff > 0xFFFFFFFF) return Fail(why, "the movie data repeated do not fit in one RIFF list");
    out << "RIFF" << Put32(riff) << "AVI " << header << "LIST" << Put32(4 + body * repeats) << "movi";
    std::vector<char> buffer(Head_Bytes);
    for (unsigned k = 0; k < repeats; ++k) {
        // Each copy starts again behind the 12 bytes of list header, which is written just once.
        in.seekg(std::streamoff(movi + 12));
        for (uint64_t left = body; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
            if (!in.read(buffer.data(), std::streamsize(n))) return Fail(why, "cannot read the movie data");
            out.write(buffer.data(), std::streamsize(n));
            left -= n;
        }
    }
    out << rest_out;
    return true;
}

} // namespace

// Checks and header rewriting come before the target is opened, so a refusal there leaves an
// existing target untouched. A failure after that can leave it empty or incomplete.
bool Copy_With_Movie_Data_In_Front(const std::string& source, const std::string& target, std::string* why,
                                   unsigned repeats)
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
    // The RIFF size leaves out its own 8 byte header. Further RIFF lists or trailing bytes make
    // the sum differ.
    if (uint64_t(Le32(head, 4)) + 8 != file_size) return Fail(why, source + " is not one RIFF list");
    if (repeats == 0) return Fail(why, "the movie data are there at least once");
    std::string header;
    size_t movi = 0;
    // `movi` is an offset in the source, not in the shortened `header`.
    if (!Without_Fillers(head, 12, head.size(), header, &movi, why)) return false;

    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (repeats > 1) {
        if (!Repeat_Movie_Data(in, out, header, movi, file_size, repeats, why)) return false;
    } else {
        // With 10000 bytes, movie data at 4000 and 2000 bytes of headers left, the size is 4 +
        // 2000 + 6000 = 8004. All from the movie list on is copied unchanged, so index offsets
        // counted from its type still hold.
        out << "RIFF" << Put32(4 + header.size() + (file_size - movi)) << "AVI " << header;
        in.seekg(std::streamoff(movi));
        std::vector<char> buffer(Head_Bytes);
        for (uint64_t left = file_size - movi; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
            if (!in.read(buffer.data(), std::streamsize(n))) return Fail(why, "cannot read " + source);
            out.write(buffer.data(), std::streamsize(n));
            left -= n;
        }
    }
    // Closing flushes what is buffered, so the test below also catches a write that fails only
    // now.
    out.close();
    return out ? true : Fail(why, "cannot write " + target);
}

} // namespace korvel::test
