// SPDX-License-Identifier: Apache-2.0
// The digests of every data chunk as text, and the comparison of a file's
// chunks with such a text. The text, one line per chunk after a header:
//
//   #korvel frame digests
//   #algorithm: sha256
//   #columns: stream, index, offset, size, sha256
//   #file: tapes/reel1.avi
//   0, 0, 8204, 921600, 3f0c...
//
// stream: the number of the chunk id ("01wb" is 1); index: the chunk's
// place among the stream's chunks, from 0; offset: of the chunk header in
// the file; size: of the chunk body; then the body's digest in lower-case
// hexadecimal digits, as ffmpeg's framemd5 and framehash write it for the
// same packet. Lines follow the file's order; a "#file:" line begins the
// chunks of each file, named as the run was given it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "riff/avi/Avi_Model.h"

namespace korvel {

struct Frame_List {
    Hash_Algorithm Algorithm = Hash_Algorithm::Md5;
    std::map<std::string, std::vector<Frame_Record>> Files;
};

// The header lines, once at the top.
std::string Frame_List_Header(Hash_Algorithm algorithm);
// A file's "#file:" line and the lines of its chunks.
std::string Frame_List_Section(const std::string& name, const std::vector<Frame_Record>& frames);

// False with the reason (and the line) in `error` when the text is not such
// a list.
bool Parse_Frame_List(const std::string& text, Frame_List& list, std::string& error);

// One text per stream whose chunks differ from the expected ones, in stream
// order: "stream 0: 1 of 50 chunks differ, the first at index 17 (offset
// 8204)". A chunk missing on either side differs.
std::vector<std::string> Frame_Differences(const std::vector<Frame_Record>& expected,
                                           const std::vector<Frame_Record>& found);

} // namespace korvel
