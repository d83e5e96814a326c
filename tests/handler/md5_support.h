// SPDX-License-Identifier: Apache-2.0
// Support for the MD5 tests: a RIFF walker of their own, so that chunks in
// written files are found without relying on the reader under test; crafted
// files with several streams; the cells of a technical report line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/Riff_Builder.h"
#include "util/Digest.h"

namespace korvel::test {

// The digest of some bytes in its usual written form.
inline std::string Digest_Of(const std::string& bytes)
{
    return Digest::Hex(korvel::Digest_Of(Hash_Algorithm::Md5, bytes.data(), bytes.size()));
}

// Seeks from header to header and never loads a body it is not asked for,
// so it also walks the OpenDML file of more than 1 GiB.
struct Walk_Chunk {
    std::string Id;   // "RIFF", "LIST" or the chunk id
    std::string Type; // list type for "RIFF" and "LIST", else empty
    uint64_t Offset;  // of the 8-byte header
    uint64_t Size;    // the header's size field
    // The list type for a list, the id for any other chunk.
    const std::string& Name() const { return Type.empty() ? Id : Type; }
    uint64_t Body() const { return Offset + 8; }
};

class Riff_Walk {
public:
    explicit Riff_Walk(const std::string& path) : In(path, std::ios::binary)
    {
        if (!In) throw std::runtime_error("cannot open " + path);
        In.seekg(0, std::ios::end);
        File_Size = uint64_t(In.tellg());
    }

    // The chunks at the top of the file ("RIFF" "AVI ", then "RIFF" "AVIX").
    std::vector<Walk_Chunk> Top() { return Range(0, File_Size); }

    // The children of a list, in file order.
    std::vector<Walk_Chunk> Children(const Walk_Chunk& list)
    {
        const uint64_t end = std::min(File_Size, list.Body() + list.Size);
        return Range(list.Body() + 4, end);
    }

    // The child ids (list types for lists) of the first "AVI " list.
    std::vector<std::string> Avi_Names()
    {
        std::vector<std::string> names;
        for (const Walk_Chunk& c : Children(Top().at(0))) names.push_back(c.Name());
        return names;
    }

    // Every data chunk with the id `id` in the "movi" lists of every top
    // list, in file order.
    std::vector<Walk_Chunk> Data_Chunks(const std::string& id)
    {
        std::vector<Walk_Chunk> found;
        for (const Walk_Chunk& top : Top())
            for (const Walk_Chunk& child : Children(top))
                if (child.Type == "movi")
                    for (const Walk_Chunk& data : Children(child))
                        if (data.Id == id) found.push_back(data);
        return found;
    }

    std::string Read(uint64_t offset, size_t size)
    {
        std::string bytes(size, '\0');
        In.clear();
        In.seekg(std::streamoff(offset));
        In.read(bytes.data(), std::streamsize(size));
        if (size_t(In.gcount()) != size) throw std::runtime_error("short read in the RIFF walk");
        return bytes;
    }

    uint64_t File_Size = 0;

private:
    static uint32_t Le32(const std::string& b, size_t at)
    {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
               | uint32_t(uint8_t(b[at + 3])) << 24;
    }

    std::vector<Walk_Chunk> Range(uint64_t pos, uint64_t end)
    {
        std::vector<Walk_Chunk> chunks;
        while (end - pos >= 8 && pos < end) {
            const std::string header = Read(pos, 8);
            Walk_Chunk c{header.substr(0, 4), "", pos, Le32(header, 4)};
            if ((c.Id == "RIFF" || c.Id == "LIST") && end - pos >= 12) c.Type = Read(pos + 8, 4);
            chunks.push_back(c);
            const uint64_t next = c.Body() + c.Size + (c.Size & 1);
            if (next > end) break;
            pos = next;
        }
        return chunks;
    }

    std::ifstream In;
};

// The body of an "MD5 " chunk for digest texts in their usual written order:
// every digest's 16 bytes reversed.
inline std::string Md5_Chunk_Body(const std::vector<std::string>& digests)
{
    std::string body;
    for (const std::string& hex : digests) {
        std::string entry;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) entry += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        body.append(entry.rbegin(), entry.rend());
    }
    return body;
}

inline std::string Joined_Digests(const std::vector<std::string>& digests)
{
    std::string text;
    for (size_t i = 0; i < digests.size(); ++i) text += (i ? " / " : "") + digests[i];
    return text;
}

// A crafted AVI: one "strl" per stream in "hdrl", the given children of the
// "movi" list, optionally a second "movi" list in an "AVIX" list, and
// optionally an "MD5 " chunk after "hdrl" (or before it).
struct Crafted_Avi {
    std::vector<Bytes> Strls;
    std::vector<Bytes> Movi;
    std::vector<Bytes> Avix_Movi; // no "AVIX" list when empty
    bool Has_Md5 = false;
    bool Md5_Before_Hdrl = false;
    Bytes Md5_Body;

    Crafted_Avi(std::vector<Bytes> strls, std::vector<Bytes> movi, std::vector<Bytes> avix_movi = {})
        : Strls(std::move(strls)), Movi(std::move(movi)), Avix_Movi(std::move(avix_movi))
    {
    }
    Crafted_Avi& With_Md5(const Bytes& body, bool before_hdrl = false)
    {
        Has_Md5 = true;
        Md5_Body = body;
        Md5_Before_Hdrl = before_hdrl;
        return *this;
    }

    Bytes Build() const
    {
        std::vector<Bytes> hdrl = {Chunk("avih", Avih(40000, 2, uint32_t(Strls.size())))};
        hdrl.insert(hdrl.end(), Strls.begin(), Strls.end());
        std::vector<Bytes> avi;
        if (Has_Md5 && Md5_Before_Hdrl) avi.push_back(Chunk("MD5 ", Md5_Body));
        avi.push_back(List("hdrl", hdrl));
        if (Has_Md5 && !Md5_Before_Hdrl) avi.push_back(Chunk("MD5 ", Md5_Body));
        avi.push_back(List("movi", Movi));
        Bytes file = Riff("AVI ", avi);
        if (!Avix_Movi.empty()) file += Riff("AVIX", {List("movi", Avix_Movi)});
        return file;
    }
};

// The records of a CSV text, each a list of cells; quoted cells may hold
// commas, line ends and doubled quotes. Records end at LF (a CR before it
// is dropped).
inline std::vector<std::vector<std::string>> Csv_Records(const std::string& text)
{
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::vector<std::string>& cells = records.back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c == '\n') {
            if (!cells.back().empty() && cells.back().back() == '\r') cells.back().pop_back();
            records.emplace_back(1);
        } else {
            cells.back() += c;
        }
    }
    return records;
}

// The cell of `column` in the line of `file` in a technical report printed
// on the console; "<no line>" when the file has no line.
inline std::string Report_Cell(const std::string& report, const std::string& file, const std::string& column)
{
    const std::vector<std::vector<std::string>> records = Csv_Records(report);
    const std::vector<std::string>& header = records.front();
    const auto at = std::find(header.begin(), header.end(), column);
    if (at == header.end()) return "<no column>";
    for (const std::vector<std::string>& cells : records)
        if (cells.size() == header.size() && cells[0] == file) return cells[size_t(at - header.begin())];
    return "<no line>";
}

} // namespace korvel::test
