// SPDX-License-Identifier: Apache-2.0
// Builds RIFF byte buffers chunk by chunk for crafted test files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvel::test {

using Bytes = std::string; // binary, NULs included

Bytes U8(uint8_t v);
Bytes U16(uint16_t v);
Bytes U32(uint32_t v);
Bytes U64(uint64_t v);
Bytes Zeros(size_t n);

// id + u32 size + body + a zero padding byte when the body is odd (unless pad is false).
Bytes Chunk(const std::string& id, const Bytes& body, bool pad = true);
// id + explicit size field + body, for damaged sizes.
Bytes Chunk_Sized(const std::string& id, uint32_t size_field, const Bytes& body);
// "LIST" (or word) + size + type + children.
Bytes List(const std::string& type, const std::vector<Bytes>& children, const std::string& word = "LIST");
Bytes Riff(const std::string& type, const std::vector<Bytes>& children);
Bytes Join(const std::vector<Bytes>& parts);

// Common bodies.
Bytes Avih(uint32_t micro_sec_per_frame, uint32_t total_frames, uint32_t streams = 1);
Bytes Strh(const std::string& type, const std::string& handler, uint32_t scale, uint32_t rate);
Bytes Strf_Video(uint32_t width, uint32_t height, uint16_t bit_count, const std::string& compression, uint32_t size_image);
Bytes Strf_Audio(uint16_t format_tag, uint16_t channels, uint32_t samples_per_sec, uint16_t bits_per_sample);
// A "strl" with strh and strf of a video (or audio) stream.
Bytes Video_Strl(uint32_t scale = 1, uint32_t rate = 25, uint32_t width = 16, uint32_t height = 16);
Bytes Audio_Strl(uint32_t samples_per_sec = 48000, uint16_t channels = 2);
// 16-byte idx1 entry.
Bytes Idx1_Entry(const std::string& id, uint32_t flags, uint32_t offset, uint32_t size);

// A small valid AVI: hdrl with one video stream, a movi list with `frames`
// 00dc chunks of `frame_size` bytes, and an idx1 with relative offsets.
// `extra` chunks go into the "AVI " list after hdrl, before movi.
Bytes Minimal_Avi(const std::vector<Bytes>& extra = {}, int frames = 2, size_t frame_size = 10);

// A fresh empty folder under the build tree's test data folder (left in place).
std::string Temp_Folder();
// The same, removed with everything in it when the object goes.
struct Temp_Dir {
    Temp_Dir();
    ~Temp_Dir();
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};
// Writes bytes to a new file in a fresh temp folder; returns the path.
std::string Write_Temp(const Bytes& bytes, const std::string& name = "test.avi");
Bytes Read_All(const std::string& path);
void Write_All(const std::string& path, const Bytes& bytes);

} // namespace korvel::test
