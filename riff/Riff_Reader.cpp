// SPDX-License-Identifier: Apache-2.0
// Reading a file into the chunk tree: one depth-first walk, every size checked
// against the chunk that encloses it.
#include <string>

#include "riff/Riff_Base.h"
#include "util/Text.h"

namespace korvel {

namespace {

const uint32_t Id_RIFF = Four_CC("RIFF");
const uint32_t Id_LIST = Four_CC("LIST");
const uint32_t Id_movi = Four_CC("movi");
const uint32_t Id_rec = Four_CC("rec ");

// Four bytes of the file as a big-endian number (ids) or little-endian (sizes).
uint32_t Read_Field(Byte_Source& input, bool big_endian)
{
    uint8_t bytes[4];
    if (!input.Is_Open() || input.Read(bytes, 4) != 4)
        throw exception_read();
    return big_endian ? Load_BE32(bytes) : uint32_t(Load_LE(bytes, 4));
}

// At least eight upper-case hexadecimal digits.
std::string Trace_Position(uint64_t position) { return Format_Hex(position, 8); }

// True when `room` bytes remain between `position` and `end`.
bool Room(uint64_t position, uint64_t end, uint64_t room)
{
    return position <= end && end - position >= room;
}

// A padding byte is missing when the byte in its place looks like the start
// of the next chunk id.
bool Starts_Chunk_Id(uint8_t byte)
{
    return (byte >= 'A' && byte <= 'z') || byte == ' ';
}

} // namespace

void Riff_Base::Count_Node()
{
    if (Shared->Nodes_Read >= Shared->Node_Limit)
        throw exception_invalid_file("more than " + std::to_string(Shared->Node_Limit) + " chunks");
    ++Shared->Nodes_Read;
}

Riff_Chunk Riff_Base::Read_Header()
{
    Byte_Source& input = Shared->Source();
    const uint64_t end = End();
    Riff_Chunk record;
    record.File_Offset = input.Position();
    const uint64_t start = record.File_Offset;

    // A list that ends where the file ends may be one that the end of the
    // file cut short.
    const bool at_file_end = end == input.Size();
    if (!Room(start, end, 8))
        throw exception_invalid_file(Shared->Cut_Short && at_file_end ? "truncated" : "small");
    const uint32_t id = Read_Field(input, true);
    record.Size = Read_Field(input, false);
    const uint64_t body = start + 8;
    const bool is_list = id == Id_LIST || id == Id_RIFF;
    if (end - body < record.Size) {
        // Only a list is read as far as the file goes: its headers (the
        // streams, the values) are what a report of a damaged file shows.
        // A cut chunk ends the walk.
        if (!is_list || !at_file_end || end - body < 4)
            throw exception_invalid_file("truncated");
        record.Size = end - body;
        Shared->Cut_Short = true;
    }

    if (is_list) {
        // The size field counts the list type; one below 4 cannot even hold it.
        if (record.Size < 4)
            throw exception_invalid_file("small");
        record.Id = Read_Field(input, true);
        record.IsList = true;
        record.Size -= 4;
        // A zero list type would make the list a headerless region that
        // overlaps its own header.
        if (record.Id == 0)
            throw exception_invalid_file("small");
        return record;
    }

    record.Id = id;
    if (record.Id != 0)
        return record;

    // Zero bytes where an id belongs: the rest of the list, its padding byte
    // included, is one region without a header.
    record.Size = Total_Size() + Chunk.File_Offset - start;
    record.NoHeader = true;
    input.Seek(start);
    return record;
}

void Riff_Base::Read(Riff_Chunk&& record)
{
    Chunk = std::move(record);
    Byte_Source& input = Shared->Source();

    // Data chunks, also those grouped in "rec " lists, would flood the trace.
    if (Shared->Settings.Trace && Parent && !((Parent->Chunk.Id == Id_movi || Parent->Chunk.Id == Id_rec) && Is_Data_Suffix(Chunk.Id))) {
        const size_t depth = Depth();
        std::string line = Trace_Position(Chunk.File_Offset);
        line += ' ';
        line.append(5 * (depth - 1), ' ');
        line += Id_Text(Chunk.Id);
        if (depth < 4)
            line.append(5 * (4 - depth), ' ');
        line += " (" + std::to_string(Chunk.Size + Header_Size()) + " bytes)\n";
        Shared->Trace << line;
    }

    Parse_Body();

    if (Chunk.IsList) {
        while (Chunk.Subs_Parse && input.Position() < End()) {
            Riff_Chunk header = Read_Header();
            Count_Node();
            std::unique_ptr<Riff_Base> child;
            size_t index = Index_End;
            Create_Sub(header.Id, child, index);
            // A chunk class parses either a list or a plain chunk. A plain
            // chunk with a list's id (or a list with a chunk's id) is not the
            // thing its id names: it is kept as an unknown chunk, and an edit
            // of the field it seems to hold creates the real one.
            if (child && child->Chunk.IsList != header.IsList)
                child.reset();
            if (!child)
                child = std::make_unique<Riff_Base>(this, Shared);
            try {
                child->Read(std::move(header));
            } catch (...) {
                // The walk ends here, but the tree keeps what was read: the
                // per-file records may already point at this node.
                Children.push_back(std::move(child));
                throw;
            }
            Children.push_back(std::move(child));
            if (Chunk.Size >= Load_Body_Limit)
                Chunk.IsMovable = false;
            Read_Sub_Done();
        }
    }

    uint64_t after = End();
    // A list cut short has no padding byte to look for.
    if (Chunk.Size & 1 && !(Shared->Cut_Short && after == input.Size())) {
        input.Seek(after);
        uint8_t byte = 'A'; // at the end of the file there is no byte at all
        if (after != input.Size()) {
            if (!input.Is_Open() || input.Read(&byte, 1) != 1)
                throw exception_read();
        }
        if (Starts_Chunk_Id(byte)) {
            if (!Shared->Settings.Accept_NoPadding)
                throw exception_invalid_file("padding");
            Shared->NoPadding_Corrected = true;
            Chunk.Changed = true;
            Chunk.Size_Changed = true;
        } else {
            ++after;
        }
    }
    input.Seek(after);

    // The whole file has been read as far as it goes.
    if (!Parent && Shared->Cut_Short)
        throw exception_invalid_file("truncated");
    if (input.Position() < input.Size())
        return;
    Shared->Model->Check_Header_Seen();
}

} // namespace korvel
