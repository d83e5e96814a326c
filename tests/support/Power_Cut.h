// SPDX-License-Identifier: Apache-2.0
// The states a power cut can leave a folder in while a program changes its
// files, built from the program's record of its file operations
// (util/Io_Record.h).
//
// The model: what a file system has flushed survives, what it has not may
// be lost, and a device writes whole 512-byte sectors at most. The record
// is cut at each flush (of a file or a folder) into windows. For each
// window, the states are those with every operation before it done, and
//   - each in-order prefix of the window's operations, whole;
//   - subsets of the window's pieces, in their order: a write or kernel
//     copy cut into 512-byte sectors, every other operation one piece (a
//     clone is one extent change); on XFS an insert is two pieces, the
//     shift of the extents and the growth of the size, which are separate
//     transactions there (in order: the size grows before the shift, and a
//     collapse shifts before the size is cut). A write after an insert
//     whose shift is lost lands
//     where its block was before the shift (one block lower), or nowhere
//     when it was in the inserted block. XFS moves the extents one after
//     the other, an insert from the last one on, a collapse from the first
//     one behind the range: cut off midway, the extents behind a point have
//     moved and those in front of it not, the block's hole between them
//     (the states of the model on XFS: the point in the middle and at the
//     last block of the file, the hole punched into the laid-out file).
// A window of at most Every_Subset_Pieces pieces gives every subset; a
// larger one Sampled_Subsets subsets drawn with a generator seeded by the
// window's number (the same states at every run), and Sector_Prefixes
// in-order prefixes of its pieces at evenly spaced counts (a torn stream
// of sectors). States equal to one built before are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvel::test {

struct Io_Event {
    std::string Kind; // as in the record: "write", "sync", "rename", ...
    uint64_t Node = 0, A = 0, B = 0;
    std::string Name, Data;
};

// The record at `path`; empty when there is none.
std::vector<Io_Event> Read_Io_Record(const std::string& path);

// The files of one folder: full name to node, node to content.
struct Folder_State {
    std::map<std::string, uint64_t> Names;
    std::map<uint64_t, std::string> Content;
    // Node to the offset and size of a hole in it (an unfinished shift).
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> Holes;
};

// The regular files of `folder` as they are now.
Folder_State Snapshot(const std::string& folder);

struct Power_Cut_Model {
    // Inserts (and collapses) are two pieces, and their extents move one
    // after the other: XFS.
    bool Split_Size_Changes = false;
    uint64_t Block = 4096;
};

struct Crash_State {
    std::string Label; // what was kept: for the messages of a failing check
    Folder_State Files;
};

constexpr size_t Every_Subset_Pieces = 6;
constexpr size_t Sampled_Subsets = 40;
constexpr size_t Sector_Prefixes = 16;

// The operations of `events` on the files of `folder` (those that `start`
// holds and those created there), applied to `start`, as states after
// power cuts at every moment.
std::vector<Crash_State> Crash_States(const Folder_State& start, const std::vector<Io_Event>& events,
                                      const std::string& folder, const Power_Cut_Model& model);
// The state after every operation.
Folder_State Final_State(const Folder_State& start, const std::vector<Io_Event>& events, const std::string& folder);

// Gives the file `path` a hole at `at` of `n` bytes (a multiple of its file
// system's block), as an insert leaves one: false when the file system
// cannot.
bool Punch_Hole(const std::string& path, uint64_t at, uint64_t n);

// Empties `folder` and writes the files of `state` into it. A journal
// names the file it belongs to by its node: one naming a node of the
// record is made to name the node that the file of that node now has.
void Lay_Out(const Folder_State& state, const std::string& folder);

} // namespace korvel::test
