// SPDX-License-Identifier: Apache-2.0
// A node of the chunk tree: one chunk of the file (or the whole file, at the
// root). Chunk classes derive from it and add no members; what they learn
// goes into the shared Riff_Global and its file model (riff/File_Model.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "riff/Byte_View.h"
#include "riff/Chunk_Ids.h"
#include "riff/Riff_Exceptions.h"
#include "riff/Riff_Global.h"

namespace korvel {

// "Insert at the end" for Create_Sub's index output and Insert_* inputs.
constexpr size_t Index_End = size_t(-1);

// Bodies above this size are never loaded into memory.
constexpr uint64_t Load_Body_Limit = 0x1000000;

struct Riff_Chunk {
    uint32_t Id = 0;
    bool IsList = false;
    bool NoHeader = false;
    std::unique_ptr<uint8_t[]> Buffer; // the body in memory, or none
    uint64_t Cursor = 0;
    uint64_t Size = 0; // without header, padding and list type
    bool Changed = false;
    bool Remove_Pending = false;
    bool Size_Changed = false;
    uint64_t File_Offset = Unknown;
    bool Subs_Parse = true;
    bool IsMovable = true;
};

class Riff_Base {
public:
    Riff_Base(Riff_Base* parent, Riff_Global* shared) : Parent(parent), Shared(shared) {}
    Riff_Base(const Riff_Base&) = delete;
    Riff_Base& operator=(const Riff_Base&) = delete;

    // What a chunk class may override: the reading of its body
    // (Parse_Body), what follows the reading of its children
    // (Read_Sub_Done), the making of its body from the values to be saved
    // when a field in it changed (Rebuild_Body), and for a list the factory
    // of its children (Create_Sub).
    virtual ~Riff_Base();
    virtual void Parse_Body();
    virtual void Read_Sub_Done() {}
    virtual void Rebuild_Body(const Field_Values& values) { (void)values; }
    // The factory of a list: `child` and `index` arrive as null and Index_End.
    // It makes the child with Make_Sub.
    virtual void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index);

    // Whether the class parses a list; list classes derive from Riff_List.
    static constexpr bool Is_List_Class = false;

    Riff_Chunk Chunk;
    Riff_Base* Parent;
    std::vector<std::unique_ptr<Riff_Base>> Children;
    Riff_Global* Shared;

    // Derived sizes.
    uint64_t Header_Size() const;
    uint64_t Total_Size() const; // Size + header, rounded up to even
    uint64_t End() const { return Chunk.File_Offset + Header_Size() + Chunk.Size; }
    size_t Depth() const;

    // Reading (the chunk's header has been read into `record`).
    void Read(Riff_Chunk&& record);
    Riff_Chunk Read_Header();
    void Load_Body();
    void Insert_Raw(size_t index, uint64_t size);
    // Every node the reader makes passes here; past Shared->Node_Limit it throws.
    void Count_Node();

    // The body in memory, addressed by offset (empty when it is not loaded).
    Byte_View Body() const { return Byte_View(Chunk.Buffer.get(), Chunk.Size); }
    Byte_Span Body() { return Byte_Span(Chunk.Buffer.get(), Chunk.Size); }

    using U128 = korvel::U128;
    // Text bodies read or written from start to end through the cursor:
    // never past Size; a short body yields an empty text.
    std::string Read_Text(uint64_t n);
    void Write_Text(uint64_t n, const std::string& text);
    // Replaces Buffer by a zero-filled one of Size bytes; Cursor 0.
    void New_Buffer();

    // Marks the chunk at the end of a path of ids below this node changed
    // and rebuilds its body from `values`; the path ends at the
    // first 0 (all 0: this node itself). A chunk missing on the way is
    // created, and the sizes and fillers around each chunk on the path
    // follow. Modify_Sub takes a path of at least one id.
    void Modify(const Field_Values& values, uint32_t child_id, uint32_t grandchild_id, uint32_t great_grandchild_id);
    void Modify_Sub(const Field_Values& values, uint32_t child_id, uint32_t grandchild_id,
                    uint32_t great_grandchild_id);
    bool Insert_New_Sub(const Field_Values& values, uint32_t id);
};

// The base of the chunk classes that parse a list ("LIST" or "RIFF" and a
// list type): the reader keeps a chunk in such a class only when the file
// holds a list there, and a plain chunk only in any other class.
class Riff_List : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    static constexpr bool Is_List_Class = true;
};

// The one way a factory makes a child: a node of class `Node` under
// `parent`, with its id and with the list-ness of its class.
template <class Node>
std::unique_ptr<Riff_Base> Make_Sub(Riff_Base* parent, uint32_t id)
{
    auto child = std::make_unique<Node>(parent, parent->Shared);
    child->Chunk.Id = id;
    child->Chunk.IsList = Node::Is_List_Class;
    return child;
}

// A factory as a table: the class of each child id.
struct Sub_Class {
    uint32_t Id;
    std::unique_ptr<Riff_Base> (*Make)(Riff_Base* parent, uint32_t id);
};

inline bool Is_Filler_Node(const Riff_Base& node) { return Is_Filler(node.Chunk.Id); }

// Makes the child of `id` from `table`; false when the table has no row for it.
template <size_t N>
bool Create_From(const Sub_Class (&table)[N], Riff_Base* parent, uint32_t id, std::unique_ptr<Riff_Base>& child)
{
    for (const Sub_Class& row : table) {
        if (row.Id != id) continue;
        child = row.Make(parent, id);
        return true;
    }
    return false;
}

// The root: stands for the whole file and holds its Riff_Global, which goes
// before the nodes that it names (riff/File_Model.h).
class Riff : public Riff_List {
public:
    Riff();
    void Parse_Body() override {}
    void Read_Sub_Done() override {}
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;

    // Reads the tree of a file of `size` bytes from the source: throws what
    // the walk throws, and exception_read_chunk when the stream headers and
    // stream formats do not pair up.
    void Read_Whole_File(uint64_t size);

    Riff_Global& Global() { return Owned_Global; }
    const Riff_Global& Global() const { return Owned_Global; }

private:
    Riff_Global Owned_Global;
};

} // namespace korvel
