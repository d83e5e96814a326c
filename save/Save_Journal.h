// SPDX-License-Identifier: Apache-2.0
// The rollback journal of an in-place save, and the states every save of
// an AVI file passes through.
//
// A save changes the file in one of three ways (Riff_Writer.cpp): a single
// write within one 512-byte sector (direct), an in-place save under this
// journal (with or without blocks inserted into the file), or a full
// rewrite into a temporary file renamed over the name. Disks promise that a
// sector is written whole or not at all, nothing more: every other in-place
// change is journaled. In each state below, "durable" is what a power cut
// keeps; "killed" is what a process killed there leaves (the page cache
// keeps every write done); "next run" is what the next korvel run does.
//
// Direct (one write within one sector, the file's size unchanged)
//   D1 locked, nothing written. Durable: the old file. Next run: reads it.
//   D2 the sector written, not flushed. Durable: the old or the new sector,
//      whole. Next run: reads the file as old or new.
//   D3 flushed. Durable: the new file.
//
// Journaled (J), in order; the file is locked from J1 to J7:
//   J1 the file locked and checked against the file as read; nothing
//      written. Durable: the old file, no journal.
//   J2 the journal being written (created private to its creator).
//      Durable: the old file; no journal, or one that is short or fails its
//      digest (torn). Next run: a torn journal is reported and left; the next
//      save or --rollback removes it under the lock (the file was never
//      written: its writes follow the journal's flush).
//   J3 the journal and its folder flushed. Durable: the old file and the
//      whole journal. Next run: reports the file as the rollback leaves it
//      (here: as it is), a save or --rollback rolls back.
//   J4 (inserted blocks only) the zeros inserted and flushed. On XFS the
//      size grows in one transaction and the data moves in others: a power
//      cut keeps the file's old size, or the new size with the data not
//      moved, or the insert whole. Next run: the content tells which (the
//      first and the last old bytes behind the insert point that the save
//      leaves alone are found at their old or at their new place); the
//      rollback cuts or collapses. XFS killed while it moved the extents
//      leaves those behind some point moved and those in front of it not,
//      the block's hole at that point: found from the insert point on
//      (File::Next_Hole), it is collapsed when the file, read without it,
//      holds the old bytes of every range and probe (nothing was written
//      yet). Data found at neither place otherwise: refused, nothing
//      touched.
//   J5 the file grown, written, flushed. Durable: the journal; each sector
//      of each range holds its old or its new bytes, the size any between
//      the old and the new one. Next run: checks every sector against the
//      journal (old bytes, or the digest of the new ones) and restores the
//      old bytes, collapses the block, cuts to the old size, flushes.
//      Anything else in a range (another file copied over the same node, a
//      second save through another name): refused, nothing touched.
//   J6 the journal removed, the folder being flushed. Durable: the new file,
//      with or without the journal (whose every sector then holds the new
//      bytes: a rollback from it gives the old file, which is still a whole
//      save's state).
//   J7 the folder flushed. Durable: the new file, no journal.
//   A rollback (R) itself: R1 the old bytes written back, flushed; R2 the
//   block collapsed; R3 cut to the old size, flushed; R4 the journal
//   removed, the folder flushed. A crash in R1 to R3 leaves a state of J4 or
//   J5 again (each sector old or new), rolled back once more by the next
//   run; after R4 the old file.
//
// Full rewrite (T): T1 a temporary file written next to the file; T2 it
// flushed; T3 renamed over the name; T4 the folder flushed. Durable up to
// T3: the old file under its name and perhaps a partial temporary file
// (removed by the next save under the lock); after T4 the new file.
//
// A read never writes: with a journal next to the file, a run that only
// reports (or simulates) reads the file as the rollback will leave it and
// says so, or, when the journal is not to be trusted or does not fit the
// file, reads the file as it is and says why the journal is not applied.
//
// The journal file (`<AVI file name>.korvel-journal`, mode 0600), all
// numbers little-endian:
//   8 bytes   "KORVJRNL"
//   u32       version (2)
//   u32       number of ranges
//   u64 ×2    the file system's identity (File::File_System_Id) and the node
//   u64 ×2    the file's size before and after the save
//   u64 ×2    inserted block: offset and size (both 0 without one)
//   u64 ×2, 16  offset, length and MD5 of the first old bytes behind the
//             insert point that the save does not write
//   u64 ×2, 16  the same of the last such bytes of the old file
//   per range u64 position, u64 length, u64 length of the new bytes (the
//             range's part below the new size), the old bytes, then 8 bytes
//             of the MD5 of each piece of the new bytes, the pieces cut at
//             every multiple of 512 in the file
//   16 bytes  MD5 of everything before it
// Version 1 journals (no identity that survives a remount, no digest of
// the new bytes) are never applied: the file is reported as it is and the
// message asks the user to check it and remove the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

struct Save_Session;

// Ends the journal's name: the name of the AVI file (links followed) and this.
constexpr const char* Journal_Suffix = ".korvel-journal";

// The unit a disk writes whole.
constexpr uint64_t Sector = 512;

// A block of zeros that the save inserts into the file (File::Insert_Range)
// before it writes: at a block boundary, a multiple of the block size.
struct Journal_Insert {
    uint64_t At = 0;
    uint64_t Size = 0; // 0: nothing inserted
};

struct Journal_Range {
    uint64_t Position = 0;
    std::string Old;
    uint64_t New_Length = 0; // the part of the range below the new size
    std::string New_Sums;    // 8 bytes per piece of the new bytes
};

// Some bytes of the old file behind the insert point that the save does not
// write, known by their digest: where they stand tells whether the block
// is in the file.
struct Journal_Probe {
    uint64_t Offset = 0; // in the old file
    uint64_t Length = 0;
    std::string Sum; // 16 bytes
};

struct Journal_Content {
    uint64_t File_System = 0, Node = 0;
    uint64_t Old_Size = 0, New_Size = 0;
    Journal_Insert Insert;
    Journal_Probe Head; // the first such bytes behind the insert point
    Journal_Probe Tail; // the last such bytes of the old file
    std::vector<Journal_Range> Ranges;
};

// The parts of `writes` that change the file as `before` (`size` bytes)
// reads: bytes written as they are need neither a write nor a place in the
// journal (a filler written again with its zeros, a list whose size stays).
// A part goes on over fewer than 64 equal bytes. False when `before` cannot
// be read.
bool Changed_Parts(Byte_Source& before, uint64_t size, const std::vector<Patch>& writes, std::vector<Patch>& parts);

// The ranges and probes of a save of `old_file` (as it reads before the
// save, `old_size` bytes) that writes `writes` (in the coordinates of the
// file after `insert`) and ends at `end`. False when the old bytes are more
// than a journal holds or cannot be read.
bool Make_Journal(Byte_Source& old_file, uint64_t old_size, const std::vector<Patch>& writes, uint64_t end,
                  const Journal_Insert& insert, Journal_Content& content);

std::string Encode_Journal(const Journal_Content& content);
enum class Journal_Decoded {
    Whole,
    Torn,       // short or failing its digest
    Old_Form,   // a whole journal of version 1
    Not_Fitting // whole, but its ranges overlap or lie outside the sizes it gives
};
Journal_Decoded Decode_Journal(const std::string& bytes, Journal_Content& content);

// What the file holds against a whole journal: where the rollback can start
// from, or why it cannot.
struct Journal_Check {
    bool Applies = false;
    bool Inserted = false; // the block stands in the file
    std::string Why;       // when it does not apply
    // The block's hole, where the extents behind it were moved and those in
    // front not yet: Unknown unless so.
    uint64_t Hole_At = Unknown;
};
// `hole`: where the first hole at or behind the insert point starts, as the
// file system tells (File::Next_Hole); Unknown when it does not.
Journal_Check Check_Journal(Byte_Source& file, const Journal_Content& content, uint64_t hole = Unknown);

// The file as the rollback will leave it, read from `file` as it is.
std::unique_ptr<Byte_Source> Rolled_Back_View(Byte_Source& file, const Journal_Content& content,
                                              const Journal_Check& check);

// Checks the file (open for writing, locked) and puts the old bytes back,
// takes the block out and gives it its old size, flushed. False, touching
// nothing, when the check fails; false too when a write fails.
bool Restore_From_Journal(File& file, const Journal_Content& content);

// A journaled in-place save, for any layout whose final image the caller
// has proved (Read_Back.h) on the file as read (`g.Input`, open).
// `writes`: every byte the save writes, by position in the coordinates of
// the file after `insert`, without overlaps. `end`: the size of the file
// after the save; with an insert, at least the old size plus the block.
// In order: the file is opened and locked as `g.Output` (Open_In_Place;
// throws exception_write when it is locked or changed since it was read,
// and when it has more than one name: a journal next to one of them would
// not be found through the others); the old bytes are read; the journal is
// written and flushed with its folder; the block is inserted and flushed;
// the file is extended or cut as Apply_Patches does, written and flushed;
// the journal is removed and the folder flushed. Returns false with the
// AVI file untouched (`g.Input` still open, the journal gone) when the
// journal cannot be made or the file system cannot insert the block: the
// save then takes another way. A write that fails is rolled back at once,
// or at the next run when that fails too; either way exception_write is
// thrown (Fail_In_Place).
bool Run_Journaled(Save_Session& g, const std::vector<Patch>& writes, uint64_t end, const Journal_Insert& insert);

// What a journal next to the file means for a run, and what it says.
struct Journal_Recovery {
    bool May_Read = true; // false: the file is refused with `Error`
    bool Pending = false; // a rollback is to be done: `View` reads the file as it will leave it
    std::unique_ptr<Byte_Source> View;
    std::string Information; // a line that tells what was found or done, or empty
    std::string Error;
};

// For an opening that only reads: `file` is the AVI file open for reading
// under the name `file_name`. Nothing is written, nothing removed.
Journal_Recovery Inspect_Journal(const std::string& file_name, File& file);
// For a save or --rollback, with the file held (`g.Target`, locked and
// checked): rolls back a journal found trusted and fitting, removes a torn
// one, and refuses the save (May_Read false) for any other. Unless the
// opening read the file through a pending journal (`g.Read_Through_Journal`),
// a journal that appeared since is in the way. After a rollback
// `g.Identity` is the file's new state.
Journal_Recovery Settle_Journal(Save_Session& g);

} // namespace korvel
