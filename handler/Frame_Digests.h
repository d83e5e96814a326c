// SPDX-License-Identifier: Apache-2.0
// The digests of every data chunk as text, and the comparison of a file's
// chunks with such a text. The text, a list of digests (Digest_List.h) of
// one line per chunk:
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
// same packet. Lines follow the file's order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "handler/Digest_List.h"
#include "riff/Riff_Global.h"
#include "riff/avi/Avi_Model.h"
#include "util/Spilled_Text.h"

namespace korvel {

struct Frame_List {
    Hash_Algorithm Algorithm = Hash_Algorithm::Md5;
    std::map<std::string, std::vector<Frame_Record>> Files;
};

// The header lines, once at the top.
std::string Frame_List_Header(Hash_Algorithm algorithm);
// A file's "#file:" line, and the line of one chunk.
std::string Frame_List_File_Line(const std::string& name);
std::string Frame_List_Line(const Frame_Record& frame);
// Both, for a file and its chunks.
std::string Frame_List_Section(const std::string& name, const std::vector<Frame_Record>& frames);

// False with the reason (and the line) in `error` when the lines are not
// such a list.
bool Parse_Frame_List(const List_Lines& lines, Frame_List& list, std::string& error);

// A file's chunks, as they are read, against those a list expects: only the
// expected chunks are held, and a count per stream of the chunks found.
class Frame_Comparison {
public:
    // The records stay in use (and alive) while this comparison is.
    explicit Frame_Comparison(const std::vector<Frame_Record>& expected);
    void Take(const Frame_Record& found);
    // One text per stream whose chunks differ, in stream order: "stream 0:
    // 1 of 50 chunks differ, the first at index 17 (offset 8204)". A chunk
    // missing on either side differs; one missing in the file is placed
    // where the list had it.
    std::vector<std::string> Differences() const;

private:
    struct Stream {
        std::vector<const Frame_Record*> Expected;
        uint64_t Found = 0;
        uint64_t Differ = 0;
        uint64_t First = 0, First_Offset = 0; // when Differ
    };
    std::map<uint32_t, Stream> Streams;
};

// The same for a whole list of chunks found.
std::vector<std::string> Frame_Differences(const std::vector<Frame_Record>& expected,
                                           const std::vector<Frame_Record>& found);

// What becomes of each data chunk of a file as it is read: its line for a
// list, in memory up to a size and in a temporary file beyond it, and its
// comparison with the chunks that a list expects.
class Frame_Chunks final : public Frame_Sink {
public:
    // Either may be absent: no lines kept, or nothing compared.
    Frame_Chunks(bool lines, const std::vector<Frame_Record>* expected);
    Frame_Chunks(const Frame_Chunks&) = delete;
    Frame_Chunks& operator=(const Frame_Chunks&) = delete;
    ~Frame_Chunks() = default;

    void Take(const Frame_Record& record) override;
    // The lines, in order; false when they could not all be read back.
    bool Lines_To(Byte_Sink& sink);
    // Frame_Comparison::Differences; nothing without a comparison.
    std::vector<std::string> Differences() const;
    bool Compared() const { return Comparison != nullptr; }
    // The lines held in memory, not yet in the temporary file.
    size_t Bytes_In_Memory() const { return Pending.size(); }

private:
    const bool Lines;
    std::string Pending;
    Spilled_Text Spilled;
    std::unique_ptr<Frame_Comparison> Comparison;
};

} // namespace korvel
