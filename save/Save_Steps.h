// SPDX-License-Identifier: Apache-2.0
// The steps of a save, each in a file of its own: the layout gives every
// chunk its place in the output (Save_Layout.cpp), the output writes the
// laid-out tree to a file, a record of writes or nowhere (Save_Output.cpp),
// and the save checks the plan, proves its result and puts it in place
// (Save.cpp). The index bodies are rendered during the output from
// the bytes as read, by the file's model (riff/File_Model.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "riff/Riff_Base.h"
#include "save/Body_Copy.h"
#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

// A chunk where the layout puts it in the output: the chunk of the tree it
// stands for (none for a filler the layout adds, whose body is zeros), its
// size as written, and its old and new positions. The layout builds these
// beside the tree and leaves the tree as it is.
struct Laid_Node {
    const Riff_Base* Node = nullptr;
    uint32_t Id = 0;
    bool IsList = false;
    bool NoHeader = false;
    bool IsMovable = true;
    bool Changed = false;
    bool Size_Changed = false;
    uint64_t Size = 0; // without header, padding and list type
    uint64_t File_Offset = Unknown;
    uint64_t File_Offset_New = Unknown;
    std::vector<Laid_Node> Children;

    uint64_t Header_Size() const { return NoHeader || Id == 0 ? 0 : IsList ? 12
                                                                           : 8; }
    uint64_t Total_Size() const { return Size + Header_Size() + ((Size + Header_Size()) & 1); }
};

// How a save will write the tree, decided and checked before the first
// byte is written.
struct Save_Layout {
    bool In_Place = false; // else through a temporary file
    uint64_t Moved = 0;    // bytes the in-place layout would write
    // Zeros inserted into the file at Insert_At before an in-place save
    // writes: the positions of the layout are those of the file with them.
    uint64_t Insert_At = 0;
    uint64_t Insert_Size = 0;
    uint64_t End = 0;                                 // size of the written file
    bool Reserved = false;                            // a full layout with new filler room
    std::shared_ptr<const Laid_Node> Layout;          // the root as it will be written
    std::map<const Riff_Base*, uint64_t> New_Offsets; // of every chunk the output keeps
};

// Layout (Save_Layout.cpp), the tree left as it is. In place when every
// fixed chunk keeps its position, every byte to write is in memory and few
// enough of them move, the room taken from fillers before the movie data or,
// with `insert_block` (the file system's block size; 0: none), made by
// inserting blocks in front of them; else the full layout with new filler
// room.
Save_Layout Lay_Out(const Riff& tree, uint64_t insert_block = 0);
// The full layout: every filler dropped and, with `reserve`, new room in
// front of the movie data and, in an OpenDML file, at the end of the first
// RIFF list. `moved`: what the in-place layout would have written. With a
// `block` size (a power of two), the fillers before the movie data of each
// top-level list are sized so that its bodies move by a multiple of it: a
// file system that clones then shares them with the input.
Save_Layout Full_Plan(const Riff& tree, bool reserve, uint64_t moved, uint64_t block = 0);
// Throws exception_write when the first RIFF list outgrows its size field.
void Check_First_Riff_Limit(const Save_Layout& plan);

class Output_Sink {
public:
    // A dry run: nothing is read or written.
    explicit Output_Sink(bool input_allowed) : Input_Allowed(input_allowed) {}
    // Records every byte written, by position; nothing can be copied from
    // the input, which is the file being overwritten.
    explicit Output_Sink(std::vector<Patch>& record) : Input_Allowed(false), Record(&record) {}
    Output_Sink(File& output, File& input, uint64_t start, uint64_t window_begin, uint64_t window_end,
                const Copy_Ways& ways = Copy_Ways())
        : Output(&output), Input(&input), Input_Allowed(true), Position(start), Begin(window_begin), End(window_end),
          Copier(std::make_unique<Body_Copier>(output, input, ways))
    {
    }

    uint64_t At() const { return Position; }
    // A dry run met a body that only the input file holds.
    bool Input_Needed() const { return Needs_Input; }
    // The bytes copied from the input, so far (a dry run counts them too).
    uint64_t Copied() const { return Copy_Count; }

    void Skip(uint64_t n) { Position += n; }

    bool Put(const uint8_t* data, uint64_t n);
    // Bytes to put that the input holds at `offset` (a header read from
    // there and written unchanged): they join a copy that ends there. With
    // `sure` false they are compared with the input first.
    bool Put_As_Input(const uint8_t* data, uint64_t n, uint64_t offset, bool sure);
    // `n` bytes of the input file from `offset`. A copy that continues the
    // one before it in both files joins it: long stretches are copied, and
    // cloned, whole.
    bool Copy(uint64_t offset, uint64_t n);
    // Carries out the copy still pending; false when it cannot be written.
    // The caller checks the sizes after it.
    bool Finish();
    // A write to the output file failed (Put, Copy or Finish said false for
    // that reason).
    bool Output_Failed() const { return Failed_Output; }

    void Set_Meter(std::atomic<uint64_t>* meter)
    {
        if (Copier) Copier->Set_Meter(meter);
    }
    Copy_Tally Tally() const { return Copier ? Copier->Tally() : Copy_Tally(); }

private:
    bool Joins(uint64_t offset) const;

    File* Output = nullptr;
    File* Input = nullptr;
    bool Input_Allowed;
    bool Needs_Input = false;
    uint64_t Position = 0;
    uint64_t Begin = 0;
    uint64_t End = Unknown;
    std::vector<Patch>* Record = nullptr;
    std::unique_ptr<Body_Copier> Copier;
    uint64_t Copy_Count = 0;
    bool Failed_Output = false;
    // The copy not carried out yet: input offset, output offset, size.
    uint64_t Pending_From = 0, Pending_To = 0, Pending_Size = 0;
};

// What the output of a tree came to. A body the input cannot give throws
// exception_write instead (the input file ended or failed).
enum class Write_Result {
    Written,
    Inconsistent, // what was written does not add up to the sizes its headers declare
    Write_Failed  // the output file took fewer bytes than given (a full disk, a device error)
};

// Output (Save_Output.cpp): the tree as the plan lays it out, the indexes
// rendered for that layout.
Write_Result Write_Tree(const Riff& tree, const Save_Layout& plan, bool full, Output_Sink& sink);

} // namespace korvel
