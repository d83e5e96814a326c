// A small RIFF walker of its own, so that the MD5 tests can find chunks in
// written files without relying on the reader under test. It seeks from
// header to header and never loads a body it is not asked for, so it also
// walks the OpenDML file of more than 1 GiB.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::test {

struct Walk_Chunk {
    std::string Id;     // "RIFF", "LIST" or the chunk id
    std::string Type;   // list type for "RIFF" and "LIST", else empty
    uint64_t Offset;    // of the 8-byte header
    uint64_t Size;      // the header's size field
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

} // namespace korvel::test
