// The rollback journal of an in-place save that cannot be cut into steps
// after each of which the file reads (Riff_Commit.h). Before the first
// byte of the AVI file is written, the old bytes of every range the save
// changes go into a journal file next to it, flushed with its folder; then
// the file is written and flushed, and the journal removed. A save killed
// at any moment leaves either no journal and the old file, a journal and a
// file partly written, or no journal and the new file. The next opening of
// the file rolls a journal back before it reads anything, so the file reads
// as the old one or the new one, never as a mix.
//
// The journal file (`<AVI file name>.korvel-journal`, owner read/write
// only), all numbers little-endian:
//   8 bytes   "KORVJRNL"
//   u32       version (1)
//   u32       number of ranges
//   u64 ×3    device and node of the AVI file, its size before the save
//   u64 ×2    inserted block: offset and size (both 0 without one)
//   per range u64 position, u64 length, the old bytes
//   16 bytes  MD5 of everything before it
// A journal that is short or fails its digest was torn while it was
// written, before the AVI file was touched: it is removed, the file intact.
//
// Rolling back is idempotent: killed while it restores, it is done again
// at the next opening. With an inserted block, the ranges are in the
// positions of the file after the insert and leave the block out (the
// collapse takes it away, whatever it holds); a file at least as large as
// the old size plus the block is cut to that size, restored, and the block
// collapsed. A smaller one was never grown by the insert (or the block is
// collapsed already) and is only cut to its old size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "riff/Riff_Global.h"
#include "util/File.h"
#include "util/Patched_View.h"

namespace korvel {

// Ends the journal's name: the name of the AVI file (links followed) and this.
constexpr const char* Journal_Suffix = ".korvel-journal";

// A block of zeros that the save inserts into the file (File::Insert_Range)
// before it writes: at a block boundary, a multiple of the block size.
struct Journal_Insert {
    uint64_t At = 0;
    uint64_t Size = 0; // 0: nothing inserted
};

struct Journal_Range {
    uint64_t Position = 0;
    std::string Old;
};

struct Journal_Content {
    uint64_t Device = 0, Node = 0;
    uint64_t Old_Size = 0;
    Journal_Insert Insert;
    std::vector<Journal_Range> Ranges;
};

std::string Encode_Journal(const Journal_Content& content);
// False for a journal that is torn: short, of another version, or failing
// its digest.
bool Decode_Journal(const std::string& bytes, Journal_Content& content);

// Puts the old bytes back into `file` (open for writing, locked) and gives
// it its old size, flushed.
bool Restore_From_Journal(File& file, const Journal_Content& content);

// A journaled in-place save, for any layout whose final image the caller
// has proved (Read_Back.h) on the file as read (`g.Input`, open).
// `writes`: every byte the save writes, by position in the coordinates of
// the file after `insert`, without overlaps. `end`: the size of the file
// after the save; with an insert, at least the old size plus the block.
// In order: the file is opened and locked as `g.Output` (Open_In_Place;
// throws exception_write when it is locked or changed since it was read);
// the old bytes are read from the file as it reads with the zeros
// inserted (Inserted_View); the journal is written and flushed with its
// folder; the block is inserted; the file is extended or cut as Apply_Patches
// does, written and flushed; the journal is removed and the folder
// flushed. Returns false with the AVI file untouched (`g.Input` still open,
// the journal gone) when the journal cannot be made or the file system
// cannot insert the block: the save then takes another way. A write that
// fails is rolled back at once, or at the next opening when that fails too;
// either way exception_write is thrown (Fail_In_Place).
bool Run_Journaled(Riff_Global& g, const std::vector<Patch>& writes, uint64_t end, const Journal_Insert& insert);

// What an opening does about a journal next to the file, before reading it.
struct Journal_Recovery {
    bool May_Read = true;    // false: the file is refused with `Error`
    std::string Information; // a line that tells what was done, or empty
    std::string Error;
};
// False when no journal stands next to `file_name`, which is known to be a
// link or not: the one look an opening of a file without one makes.
bool Journal_May_Exist(const std::string& file_name, bool name_is_link);
// Rolls back the interrupted save of `file_name` whose journal is next to
// the file, under the file's exclusive lock. Refuses the file, touching
// nothing, when another process holds the lock (a save in progress), when
// the journal was written for another file (the AVI file was replaced
// since), and when the file cannot be written.
Journal_Recovery Recover_Interrupted_Save(const std::string& file_name);

} // namespace korvel
