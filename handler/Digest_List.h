// SPDX-License-Identifier: Apache-2.0
// The text lists of digests that korvel writes and reads back (of each data
// chunk, of each stream). After three header lines,
//
//   #korvel frame digests
//   #algorithm: sha256
//   #columns: stream, index, offset, size, sha256
//
// a "#file:" line begins the lines of each file, named as the run was given
// it; a name with a backslash, line feed or carriage return is escaped as
// sha256sum escapes it, and a backslash marks the escaped name:
//
//   #file: \tapes/line\nfeed.avi
//
// Every other line holds the cells of one item, separated by ", ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/Digest.h"

namespace korvel {

struct Digest_List_Kind {
    const char* Title;   // "frame digests"
    const char* Columns; // those before the digest's: "stream, index, offset, size"
    const char* Item;    // "chunk", in the reader's errors
    size_t Cells;        // in an item's line, the digest's included
};

std::string Digest_List_Header(const Digest_List_Kind& kind, Hash_Algorithm algorithm);
std::string Digest_List_File_Line(const std::string& name);

// What a reader of a list is handed: each file's name as it begins, then
// the cells of each of its items; an item that is refused (false) stops the
// reading as not such a line.
struct Digest_List_Reader {
    std::function<void(const std::string& name)> File;
    std::function<bool(const std::vector<std::string>& cells)> Item;
};

// The next line of a list, without its line feed; false after the last.
// A list is read a line at a time: one of millions of chunks is never held
// as a whole text.
using List_Lines = std::function<bool(std::string& line)>;

// False with the reason (and the line) in `error` when the lines are not a
// list of this kind; `algorithm` is that of the list.
bool Parse_Digest_List(const List_Lines& lines, const Digest_List_Kind& kind, Hash_Algorithm& algorithm,
                       const Digest_List_Reader& reader, std::string& error);
// The lines of a text.
List_Lines Lines_Of(const std::string& text);

// A cell of decimal digits that 64 bits hold; one of lower-case hexadecimal
// digits of a digest of `size` bytes, as its bytes.
bool Parse_List_Number(const std::string& text, uint64_t& value);
bool Parse_List_Digest(const std::string& text, size_t size, std::string& bytes);

} // namespace korvel
