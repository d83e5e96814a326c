// SPDX-License-Identifier: Apache-2.0
#include "support/Riff_Builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/Real_Files.h"

namespace korvel::test {

namespace fs = std::filesystem;

// Builds AVI files as byte strings from the inside out, then puts such bytes on disk. The integer
// helpers give little-endian text, and Chunk and List measure a finished body to write its size,
// so children must be complete before their parent is made. Riff and Minimal_Avi nest those
// results, and nothing is shared between calls up to there. The folder helpers below keep a
// per-process token and a counter, and the read and write helpers throw on failure instead of
// returning a status.
Bytes U8(uint8_t v) { return Bytes(1, char(v)); }
Bytes U16(uint16_t v) { return Bytes{char(v & 0xFF), char(v >> 8)}; }
Bytes U32(uint32_t v)
{
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}
Bytes U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }
Bytes Zeros(size_t n) { return Bytes(n, '\0'); }

// Ids, list types and codec codes pass through here, because one of another length would shift
// every byte after it. "AVI" without its trailing space throws.
static Bytes Id4(const std::string& id)
{
    if (id.size() != 4) throw std::invalid_argument("chunk id must have 4 bytes: " + id);
    return id;
}

Bytes Chunk(const std::string& id, const Bytes& body, bool pad)
{
    // The size field counts the body without its padding: a body of 3 bytes stores 3 but takes 12
    // bytes in all.
    Bytes b = Id4(id) + U32(uint32_t(body.size())) + body;
    if (pad && body.size() % 2) b += '\0';
    return b;
}

Bytes Chunk_Sized(const std::string& id, uint32_t size_field, const Bytes& body)
{
    return Id4(id) + U32(size_field) + body;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes b;
    for (const Bytes& p : parts) b += p;
    return b;
}

Bytes List(const std::string& type, const std::vector<Bytes>& children, const std::string& word)
{
    // The type counts towards the size, so a list without children stores 4. No padding is added
    // here; the length stays even as long as the children are.
    Bytes body = Id4(type) + Join(children);
    return Id4(word) + U32(uint32_t(body.size())) + body;
}

Bytes Riff(const std::string& type, const std::vector<Bytes>& children)
{
    return List(type, children, "RIFF");
}

Bytes Avih(uint32_t micro_sec_per_frame, uint32_t total_frames, uint32_t streams)
{
    return U32(micro_sec_per_frame) + U32(0) + U32(0) + U32(0) + U32(total_frames) + U32(0)
           + U32(streams) + U32(0) + U32(0) + U32(0) + Zeros(16);
}

Bytes Strh(const std::string& type, const std::string& handler, uint32_t scale, uint32_t rate)
{
    return Id4(type) + Id4(handler) + U32(0) + U16(0) + U16(0) + U32(0) + U32(scale) + U32(rate)
           + U32(0) + U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(0) + Zeros(8);
}

Bytes Strf_Video(uint32_t width, uint32_t height, uint16_t bit_count, const std::string& compression, uint32_t size_image)
{
    return U32(40) + U32(width) + U32(height) + U16(1) + U16(bit_count) + Id4(compression) + U32(size_image)
           + U32(0) + U32(0) + U32(0) + U32(0);
}

Bytes Strf_Audio(uint16_t format_tag, uint16_t channels, uint32_t samples_per_sec, uint16_t bits_per_sample)
{
    // Bytes for one sample of all channels: 2 channels of 16 bits give 4, and 48000 samples per
    // second then give 192000 bytes per second.
    const uint16_t block_align = uint16_t(channels * bits_per_sample / 8);
    return U16(format_tag) + U16(channels) + U32(samples_per_sec) + U32(samples_per_sec * block_align)
           + U16(block_align) + U16(bits_per_sample);
}

Bytes Video_Strl(uint32_t scale, uint32_t rate, uint32_t width, uint32_t height)
{
    return List("strl", {Chunk("strh", Strh("vids", "DIB ", scale, rate)),
                         Chunk("strf", Strf_Video(width, height, 24, "DIB ", width * height * 3))});
}

Bytes Audio_Strl(uint32_t samples_per_sec, uint16_t channels)
{
    return List("strl", {Chunk("strh", Strh("auds", std::string(4, '\0'), 1, samples_per_sec)),
                         Chunk("strf", Strf_Audio(1, channels, samples_per_sec, 16))});
}

Bytes Idx1_Entry(const std::string& id, uint32_t flags, uint32_t offset, uint32_t size)
{
    return Id4(id) + U32(flags) + U32(offset) + U32(size);
}

Bytes Minimal_Avi(const std::vector<Bytes>& extra, int frames, size_t frame_size)
{
    // 40000 microseconds per frame agree with the default 25 fps of Video_Strl; change both
    // together.
    Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, uint32_t(frames))), Video_Strl()});
    std::vector<Bytes> frame_chunks;
    Bytes idx1;
    uint32_t offset = 4; // relative to the "movi" list type
    for (int i = 0; i < frames; ++i) {
        Bytes body(frame_size, char('a' + i % 26));
        frame_chunks.push_back(Chunk("00dc", body));
        idx1 += Idx1_Entry("00dc", 0x10, offset, uint32_t(frame_size));
        // Steps over the 8-byte header, the body and its padding, while the entry holds the bare
        // body size. Frames of 10 bytes lie at 4, 22 and 40.
        offset += uint32_t(8 + frame_size + frame_size % 2);
    }
    std::vector<Bytes> avi = {hdrl};
    // Extra chunks of any size leave the index valid, since its offsets count from inside movi.
    avi.insert(avi.end(), extra.begin(), extra.end());
    avi.push_back(List("movi", frame_chunks));
    avi.push_back(Chunk("idx1", idx1));
    return Riff("AVI ", avi);
}

std::string Temp_Folder()
{
    // Tests run as parallel processes: a random token keeps their folders apart.
    static const std::string token = std::to_string(std::random_device{}());
    static int counter = 0;
    const fs::path base = fs::path(Test_Data_Folder()) / "tmp";
    fs::create_directories(base);
    for (;;) {
        fs::path p = base / ("t" + token + "_" + std::to_string(counter++));
        std::error_code ec;
        // False for a name already taken, so a folder left by an earlier run is not reused and the
        // next number is tried.
        if (fs::create_directory(p, ec)) return p.string();
    }
}

Temp_Dir::Temp_Dir() : Path(Temp_Folder()) {}

Temp_Dir::~Temp_Dir()
{
    std::error_code ec;
    // A test may have taken rights away from the folder, and its entries could then not be
    // removed. The error codes keep the destructor from throwing.
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
}

std::string Write_Temp(const Bytes& bytes, const std::string& name)
{
    const std::string path = Temp_Folder() + "/" + name;
    Write_All(path, bytes);
    return path;
}

Bytes Read_All(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write_All(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace korvel::test
