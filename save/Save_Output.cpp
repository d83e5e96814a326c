// SPDX-License-Identifier: Apache-2.0
// The output of a laid-out tree: one walk over it that the dry runs, the
// record of an in-place save's writes and the temporary file of a full
// rewrite all share, checking every node's size as it goes.
#include <algorithm>
#include <memory>
#include <string>

#include "save/Save_Steps.h"

namespace korvel {

namespace {

constexpr uint32_t Id_Avi = Four_CC("AVI ");
constexpr uint32_t Id_Avix = Four_CC("AVIX");
// A size field is 32 bits wide.
constexpr uint64_t Size_Field_Max = 0xFFFFFFFF;
// Compared with the input before they join a copy: a padding byte.
constexpr uint64_t Compared_Most = 16;

bool Write_Header(const Laid_Node& c, bool full, Output_Sink& sink)
{
    const uint64_t header_size = c.Header_Size();
    if (header_size == 0) return true;
    const uint64_t size_field = header_size + c.Size - 8;
    if (size_field > Size_Field_Max) return false;

    if (full || sink.At() != c.File_Offset) {
        uint8_t header[12];
        size_t at = 0;
        if (c.IsList) {
            // The tree keeps no RIFF/LIST word: only the top-level lists of
            // an AVI file are RIFF lists.
            Store_BE32(header, (c.Id == Id_Avi || c.Id == Id_Avix) ? Four_CC("RIFF") : Four_CC("LIST"));
            Store_LE(header + 4, uint32_t(size_field), 4);
            Store_BE32(header + 8, c.Id);
            at = 12;
        } else {
            Store_BE32(header, c.Id);
            Store_LE(header + 4, uint32_t(size_field), 4);
            at = 8;
        }
        // A chunk header read from the input and kept: the bytes are those
        // of the input, and the copy of the chunks before it goes on.
        if (!c.IsList && c.Node && !c.Changed && !c.Size_Changed && c.File_Offset != Unknown)
            return sink.Put_As_Input(header, at, c.File_Offset, true);
        return sink.Put(header, at);
    }
    if (c.Size_Changed) {
        uint8_t size[4];
        Store_LE(size, uint32_t(size_field), 4);
        sink.Skip(4);
        if (!sink.Put(size, 4)) return false;
        sink.Skip(header_size - 8);
        return true;
    }
    sink.Skip(header_size);
    return true;
}

// A filler the layout added has zeros for its body.
bool Put_Zeros(Output_Sink& sink, uint64_t n)
{
    static const uint8_t zeros[0x1000] = {};
    while (n) {
        const uint64_t piece = std::min<uint64_t>(n, sizeof zeros);
        if (!sink.Put(zeros, piece)) return false;
        n -= piece;
    }
    return true;
}

bool Write_Leaf_Body(const Laid_Node& c, bool full, Output_Sink& sink, const Body_Renderer& indexes)
{
    const uint64_t body_at = c.File_Offset + c.Header_Size();
    const uint64_t padding = c.Size & 1;
    if (!c.Node) return Put_Zeros(sink, c.Size + padding);
    const Riff_Chunk& chunk = c.Node->Chunk;
    if (!c.Changed && !full && c.File_Offset != Unknown && sink.At() == body_at && indexes.Renders_As_Read(*c.Node)) {
        sink.Skip(c.Size + padding);
        return true;
    }
    std::string index;
    const bool is_index = indexes.Render(*c.Node, index);
    // Compared as bytes: a char from 0x80 on is negative, and never equal
    // to the same byte read as unsigned.
    const bool changed = c.Changed
                         || (is_index
                             && !std::equal(index.begin(), index.end(), chunk.Buffer.get(),
                                            [](char rendered, uint8_t read) { return uint8_t(rendered) == read; }));
    if (!changed && !full && c.File_Offset != Unknown && sink.At() == body_at) {
        sink.Skip(c.Size + padding);
        return true;
    }
    if (is_index) {
        if (!sink.Put(reinterpret_cast<const uint8_t*>(index.data()), index.size())) return false;
    } else if (chunk.Buffer) {
        if (!sink.Put(chunk.Buffer.get(), c.Size)) return false;
    } else if (c.Size) {
        if (c.File_Offset == Unknown) return false; // nothing holds these bytes
        if (!sink.Copy(body_at, c.Size)) return false;
        // The padding byte of a copied body is most often a zero in the
        // input too: the copy then goes on over it.
        if (padding) {
            const uint8_t zero = 0;
            return sink.Put_As_Input(&zero, 1, body_at + c.Size, false);
        }
    }
    if (padding) {
        const uint8_t zero = 0;
        if (!sink.Put(&zero, 1)) return false;
    }
    return true;
}

// Writes the node where the layout put it, and checks that what it wrote is
// exactly what its header declares.
bool Write_Tree(const Laid_Node& node, bool full, Output_Sink& sink, const Body_Renderer& indexes)
{
    const uint64_t start = sink.At();
    if (node.File_Offset_New != Unknown && node.File_Offset_New != start) return false;
    if (!Write_Header(node, full, sink)) return false;
    if (node.Children.empty()) {
        if (!Write_Leaf_Body(node, full, sink, indexes)) return false;
    } else {
        for (const Laid_Node& child : node.Children)
            if (!Write_Tree(child, full, sink, indexes)) return false;
    }
    return sink.At() - start == node.Total_Size();
}

} // namespace

Write_Result Write_Tree(const Riff& tree, const Save_Layout& plan, bool full, Output_Sink& sink)
{
    const std::unique_ptr<Body_Renderer> rendered = tree.Global().Model->Renderer(plan.New_Offsets);
    const Body_Renderer& indexes = *rendered;
    if (Write_Tree(*plan.Layout, full, sink, indexes) && sink.Finish()) return Write_Result::Written;
    return sink.Output_Failed() ? Write_Result::Write_Failed : Write_Result::Inconsistent;
}

bool Output_Sink::Put(const uint8_t* data, uint64_t n)
{
    if (Record) {
        if (n) {
            const char* bytes = reinterpret_cast<const char*>(data);
            if (!Record->empty() && Record->back().Position + Record->back().Bytes.size() == Position)
                Record->back().Bytes.append(bytes, size_t(n));
            else
                Record->push_back({Position, std::string(bytes, size_t(n))});
        }
        Position += n;
        return true;
    }
    if (!Finish()) return false;
    const uint64_t from = std::max(Position, Begin);
    const uint64_t to = std::min(Position + n, End);
    if (Output && from < to) {
        const uint64_t count = to - from;
        if ((Output->Position() != from && !Output->Seek(from))
            || Output->Write(data + (from - Position), size_t(count)) != count) {
            Failed_Output = true;
            return false;
        }
    }
    Position += n;
    return true;
}

bool Output_Sink::Joins(uint64_t offset) const
{
    return Pending_Size && Pending_From + Pending_Size == offset && Pending_To + Pending_Size == Position;
}

bool Output_Sink::Put_As_Input(const uint8_t* data, uint64_t n, uint64_t offset, bool sure)
{
    if (Record || !Output || !Joins(offset) || Position < Begin || End - Position < n) return Put(data, n);
    if (!sure) {
        uint8_t bytes[Compared_Most];
        if (n > Compared_Most || !Input->Seek(offset) || Input->Read(bytes, size_t(n)) != n
            || !std::equal(data, data + n, bytes))
            return Put(data, n);
    }
    Pending_Size += n;
    Position += n;
    return true;
}

bool Output_Sink::Copy(uint64_t offset, uint64_t n)
{
    if (Record) return false;
    Copy_Count += n;
    if (!Output) {
        if (!Input_Allowed) Needs_Input = true;
        Position += n;
        return true;
    }
    const uint64_t from = std::max(Position, Begin);
    const uint64_t to = std::min(Position + n, End);
    if (from < to) {
        const uint64_t source = offset + (from - Position);
        if (from == Position && Joins(source)) {
            Pending_Size += to - from;
        } else {
            if (!Finish()) return false;
            Pending_From = source, Pending_To = from, Pending_Size = to - from;
        }
    }
    Position += n;
    return true;
}

bool Output_Sink::Finish()
{
    if (!Pending_Size) return true;
    const uint64_t size = Pending_Size;
    Pending_Size = 0;
    // A copy inside the system leaves the position of the output where it
    // was: it is put behind the copy, as a write would leave it, for what
    // follows (the end of the file is set there).
    if (Copier->Copy(Pending_From, Pending_To, size) && Output->Seek(Pending_To + size)) return true;
    Failed_Output = true;
    return false;
}

} // namespace korvel
