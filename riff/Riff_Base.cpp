// SPDX-License-Identifier: Apache-2.0
// The node operations shared by every chunk class: sizes, body loading, the
// buffer cursor and the raw placeholders of the movie data.
#include "riff/Riff_Base.h"

#include <algorithm>
#include <new>

namespace korvel {

namespace {

const char Memory_Text[] = "non-video data exceeds available memory";

} // namespace

Riff_Base::~Riff_Base()
{
    Children.clear();
    Chunk.Buffer.reset();
}

void Riff_Base::Parse_Body()
{
    if (!Is_Filler(Chunk.Id))
        Shared->Unprocessed_Ids.insert(Chunk.Id);
    Load_Body();
}

void Riff_Base::Create_Sub(uint32_t, std::unique_ptr<Riff_Base>&, size_t&) {}

uint64_t Riff_Base::Header_Size() const
{
    if (Chunk.NoHeader || Chunk.Id == 0)
        return 0;
    return Chunk.IsList ? 12 : 8;
}

uint64_t Riff_Base::Total_Size() const
{
    const uint64_t total = Chunk.Size + Header_Size();
    return total + (total & 1);
}

size_t Riff_Base::Depth() const
{
    size_t depth = 0;
    for (const Riff_Base* node = Parent; node; node = node->Parent)
        ++depth;
    return depth;
}

void Riff_Base::Load_Body()
{
    if (Chunk.Size > Load_Body_Limit)
        throw exception_read_chunk(Memory_Text);
    Chunk.Buffer.reset();
    Chunk.Cursor = 0;
    // A damaged size field must not end the program: the allocation may fail
    // quietly and is reported like an oversized body.
    Chunk.Buffer.reset(new (std::nothrow) uint8_t[size_t(Chunk.Size)]);
    if (!Chunk.Buffer)
        throw exception_read_chunk(Memory_Text);

    Byte_Source& input = Shared->Source();
    while (Chunk.Cursor < Chunk.Size && input.Is_Open()) {
        const size_t got = input.Read(Chunk.Buffer.get() + Chunk.Cursor, size_t(Chunk.Size - Chunk.Cursor));
        if (got == 0)
            break;
        Chunk.Cursor += got;
    }
    if (Chunk.Cursor < Chunk.Size)
        throw exception_read();
    Chunk.Cursor = 0;
}

void Riff_Base::Insert_Raw(size_t index, uint64_t size)
{
    Count_Node();
    auto raw = std::make_unique<Riff_Base>(this, Shared);
    raw->Chunk.NoHeader = true;
    raw->Chunk.Size = size;
    raw->Chunk.IsMovable = false;
    raw->Chunk.File_Offset = Shared->Source().Position();
    Children.insert(Children.begin() + std::min(index, Children.size()), std::move(raw));
}

// Buffer cursor. Every operation first asks for its n bytes; when the body
// (or the buffer) is too short it gives an empty text and parks the cursor
// at the end.

namespace {

bool Have(const Riff_Chunk& chunk, uint64_t n)
{
    return chunk.Buffer && chunk.Cursor <= chunk.Size && chunk.Size - chunk.Cursor >= n;
}

} // namespace

std::string Riff_Base::Read_Text(uint64_t n)
{
    if (!Have(Chunk, n)) {
        Chunk.Cursor = Chunk.Size;
        return "";
    }
    std::string text = Body().Text_At(Chunk.Cursor, n);
    Chunk.Cursor += n;
    return text;
}

void Riff_Base::Write_Text(uint64_t n, const std::string& text)
{
    if (!Have(Chunk, n)) {
        Chunk.Cursor = Chunk.Size;
        return;
    }
    uint8_t* p = Chunk.Buffer.get() + Chunk.Cursor;
    std::fill(p, p + n, uint8_t(0));
    std::copy_n(text.data(), std::min<uint64_t>(n, text.size()), p);
    Chunk.Cursor += n;
}

void Riff_Base::New_Buffer()
{
    Chunk.Buffer.reset(new (std::nothrow) uint8_t[size_t(Chunk.Size)]());
    if (!Chunk.Buffer)
        throw exception_read_chunk(Memory_Text);
    Chunk.Cursor = 0;
}

} // namespace korvel
