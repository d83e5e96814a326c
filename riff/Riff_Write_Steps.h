// The steps of a save, each in a file of its own: the layout gives every
// chunk its place in the output (Riff_Layout.cpp), the output writes the
// laid-out tree to a file, a record of writes or nowhere (Riff_Output.cpp),
// and the save checks the plan, proves its result and puts it in place
// (Riff_Writer.cpp). The index bodies are rendered during the output from
// the bytes as read (riff/avi/Avi_Index_Render.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "riff/Riff_Base.h"
#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

inline bool Is_Filler_Node(const Riff_Base& node) { return Is_Filler(node.Chunk.Id); }

// Layout (Riff_Layout.cpp), the tree left as it is. In place when every
// fixed chunk keeps its position, every byte to write is in memory and few
// enough of them move, the room taken from fillers before the movie data or,
// with `insert_block` (the file system's block size; 0: none), made by
// inserting blocks in front of them; else the full layout with new filler
// room.
Write_Plan Lay_Out(const Riff& tree, uint64_t insert_block = 0);
// The full layout: every filler dropped and, with `reserve`, new room in
// front of the movie data and, in an OpenDML file, at the end of the first
// RIFF list. `moved`: what the in-place layout would have written.
Write_Plan Full_Plan(const Riff& tree, bool reserve, uint64_t moved);
// Throws exception_write when the first RIFF list outgrows its size field.
void Check_First_Riff_Limit(const Write_Plan& plan);

class Output_Sink {
public:
    // A dry run: nothing is read or written.
    explicit Output_Sink(bool input_allowed) : Input_Allowed(input_allowed) {}
    // Records every byte written, by position; nothing can be copied from
    // the input, which is the file being overwritten.
    explicit Output_Sink(std::vector<Patch>& record) : Input_Allowed(false), Record(&record) {}
    Output_Sink(File& output, File& input, uint64_t start, uint64_t window_begin, uint64_t window_end)
        : Output(&output), Input(&input), Input_Allowed(true), Position(start), Begin(window_begin), End(window_end)
    {
    }

    uint64_t At() const { return Position; }
    // A dry run met a body that only the input file holds.
    bool Input_Needed() const { return Needs_Input; }

    void Skip(uint64_t n) { Position += n; }

    bool Put(const uint8_t* data, uint64_t n);
    // `n` bytes of the input file from `offset`, through the copy buffer.
    bool Copy(uint64_t offset, uint64_t n);

private:
    File* Output = nullptr;
    File* Input = nullptr;
    bool Input_Allowed;
    bool Needs_Input = false;
    uint64_t Position = 0;
    uint64_t Begin = 0;
    uint64_t End = Unknown;
    std::vector<Patch>* Record = nullptr;
    std::unique_ptr<uint8_t[]> Buffer;
};

// Output (Riff_Output.cpp): the tree as the plan lays it out, the indexes
// rendered for that layout. False when what is written does not add up to
// the sizes its headers declare.
bool Write_Tree(const Riff& tree, const Write_Plan& plan, bool full, Output_Sink& sink);

} // namespace korvel
