// SPDX-License-Identifier: Apache-2.0
// The per-stream digests of each file as text, for a verification with an
// algorithm that the "MD5 " chunk can not hold. A list of digests
// (Digest_List.h) of one line per stream with data:
//
//   #korvel stream digests
//   #algorithm: sha256
//   #columns: stream, sha256
//   #file: tapes/reel1.avi
//   0, 3f0c...
//   1, 9be1...
//
// stream: the number of the chunk id ("01wb" is 1); then the digest of the
// bodies of all its data chunks in file order, as ffmpeg's streamhash gives
// it, in lower-case hexadecimal digits. A stream without data has no line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "handler/Digest_List.h"
#include "util/Digest.h"

namespace korvel {

struct Stream_List {
    Hash_Algorithm Algorithm = Hash_Algorithm::Md5;
    // Per file, the hexadecimal digest of each stream with data.
    std::map<std::string, std::map<uint32_t, std::string>> Files;
};

std::string Stream_List_Header(Hash_Algorithm algorithm);
// A file's "#file:" line and the lines of its streams, from the digests as
// the reports show them ("a / b / c", an entry empty for a stream without
// data).
std::string Stream_List_Section(const std::string& name, const std::string& digests);

// False with the reason (and the line) in `error` when the lines are not
// such a list.
bool Parse_Stream_List(const List_Lines& lines, Stream_List& list, std::string& error);

// The numbers of the streams whose digests differ from the listed ones, in
// stream order; a stream with data on one side only differs.
std::vector<size_t> Stream_Differences(const std::map<uint32_t, std::string>& listed, const std::string& digests);

} // namespace korvel
