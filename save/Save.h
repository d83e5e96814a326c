// SPDX-License-Identifier: Apache-2.0
// The save of an AVI file, and the states every save passes through.
//
// A save (Save_Session::Save) holds the file under its lock, settles what
// an interrupted save left next to it, plans the layout, proves that the
// result reads as saved, and then changes the file in one of four ways: a
// single write within one 512-byte sector (direct), an in-place save under
// the rollback journal (Save_Journal.h), the same with blocks of zeros
// inserted into the file in front of the movie data, or a full rewrite into
// a temporary file (the bodies copied, or cloned where the file system
// shares storage between files) renamed over the name. Disks promise that
// a sector is written whole or not at all, nothing more: every other
// in-place change is journaled.
//
// In each state below, "durable" is what a power cut keeps; "killed" is
// what a process killed there leaves (the page cache keeps every write
// done; SIGINT, SIGTERM and SIGHUP wait from J2 to J6, and remove the
// temporary file of T1 to T3); "next run" is what the next korvel run does.
//
// Every save first (S):
//   S1 the file opened again by name for reading; nothing held. Durable and
//      killed: the old file. Next run: reads it.
//   S2 the file the name leads to opened for writing, locked exclusively
//      (readers and another save waited for a bounded time, Lock_Wait.h,
//      then the save refused) and compared
//      with the file as read (size, times, node; changed: refused).
//      Durable and killed: the old file; the lock ends with the process.
//   S3 settled under the lock: a trusted, fitting journal next to the file
//      rolled back (R), a torn one removed, any other refused (the save
//      stops, nothing touched); then the temporary files that interrupted
//      saves of this file left (plain files of one link under a name a save
//      gives) removed. Durable: the old file (as a rollback leaves it), some
//      leftovers gone. Killed: the same; what is left is removed by the next
//      save. Next run: reads it.
//   S4 planned and proved: the layout chosen, and for an in-place save the
//      file as the writes will leave it read back from a view of them over
//      the file; nothing written. A result that would not read as saved, a
//      journal that cannot be made, a block that cannot be inserted: the
//      full rewrite instead. Durable and killed: the old file.
//
// Direct (D: one write within one sector, the file's size unchanged)
//   D1 the file opened for writing through the locked handle, nothing
//      written. Durable: the old file. Next run: reads it.
//   D2 the sector written, not flushed. Durable: the old or the new sector,
//      whole. Killed: the new file. Next run: reads the file as old or new.
//   D3 flushed, and the name checked to lead to the file written still
//      (else the save fails: the edit went into a file no name leads to).
//      Durable: the new file.
//
// Journaled (J), with or without inserted blocks, in order; the file is
// locked from J1 to J7:
//   J1 the file opened for writing through the locked handle; a file of
//      more than one name refused (a journal next to one name would not be
//      found through the others). Durable: the old file, no journal.
//   J2 the journal being written (created private to its creator).
//      Durable: the old file; no journal, or one that is short or fails its
//      digest (torn). Killed: the old file and the journal, whole or torn.
//      Next run: a torn journal is reported and left; the next save or
//      --rollback removes it under the lock (the file was never written:
//      its writes follow the journal's flush). A whole one: as J3.
//   J3 the journal and its folder flushed. Durable: the old file and the
//      whole journal. Next run: reports the file as the rollback leaves it
//      (here: as it is), a save or --rollback rolls back.
//   J4 (inserted blocks only) the zeros inserted and flushed. On XFS the
//      size grows in one transaction and the data moves in others: a power
//      cut keeps the file's old size, or the new size with the data not
//      moved, or the insert whole. Killed: the insert whole. Next run: the
//      content tells which (the first and the last old bytes behind the
//      insert point that the save leaves alone are found at their old or at
//      their new place); the rollback cuts or collapses. XFS killed while it
//      moved the extents leaves those behind some point moved and those in
//      front of it not, the block's hole at that point: found from the
//      insert point on (File::Next_Hole), it is collapsed when the file,
//      read without it, holds the old bytes of every range and probe
//      (nothing was written yet). Data found at neither place otherwise:
//      refused, nothing touched.
//   J5 the file grown, written, flushed. Durable: the journal; each sector
//      of each range holds its old or its new bytes, the size any between
//      the old and the new one (with blocks inserted: their state of J4).
//      Killed: the journal and the file as written so far. Next run: reads
//      the file through the journal; a save or --rollback checks every
//      sector against it (old bytes, or the digest of the new ones) and
//      restores the old bytes, collapses the block, cuts to the old size,
//      flushes. Anything else in a range (another file copied over the same
//      node, a second save through another name): refused, nothing touched.
//      A write that fails here is rolled back at once (R), or at the next
//      run when that fails too.
//   J6 the journal removed, the folder being flushed. Durable: the new file,
//      with or without the journal (whose every sector then holds the new
//      bytes: a rollback from it gives the old file, which is still a whole
//      save's state). Killed: the new file, no journal.
//   J7 the folder flushed, the name checked to lead to the file written.
//      Durable: the new file, no journal.
//   A rollback (R) itself: R1 the old bytes written back, flushed; R2 the
//   block collapsed; R3 cut to the old size, flushed; R4 the journal
//   removed, the folder flushed. A crash in R1 to R3 leaves a state of J4 or
//   J5 again (each sector old or new), rolled back once more by the next
//   run; after R4 the old file.
//
// Full rewrite (T), by copy or by clone; the original is never written:
//   T1 a temporary file created private next to the file it replaces
//      (`<name>.<process>-<n>.tmp`, refused for a file of more than one
//      name, which a new file would part from its other names). Where one
//      block of the file clones into it (and is cut off again), the bodies
//      are laid out to keep their place within a block and cloned: the two
//      files share those blocks, which the file system copies before
//      either is written. Elsewhere they are copied. Durable: the old file,
//      perhaps a partial temporary file. Killed: the same. Next run: reads
//      the old file; the next save removes the temporary file under the
//      lock.
//   T2 the new file read back and proved, given the owner, mode and
//      extended attributes of the old one, and flushed. Durable and
//      killed: as T1, the temporary file whole.
//   T3 the held file checked once more (its name leads to it, its size,
//      times and node are as read: else another program wrote it during
//      the copy, and the temporary file is removed), then renamed over the
//      name in one step. Durable: the name leads to the old or to the new
//      file, whole; the old file's node lives on while it is held.
//   T4 the folder flushed. Durable: the new file.
//
// A read never writes: with a journal next to the file, a run that only
// reports (or simulates) reads the file as the rollback will leave it and
// says so, or, when the journal is not to be trusted or does not fit the
// file, reads the file as it is and says why the journal is not applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "riff/Riff_Base.h"
#include "save/Save_Steps.h"
#include "util/File.h"

namespace korvel {

struct Save_Meter;
class Old_Temporaries;

// A line a save or a rollback tells about the file, in the order told.
struct Save_Message {
    bool Is_Error = false;
    std::string Text;
};

// One save (or rollback) of one file: the files it holds from its start to
// its end and what it learns about them on the way. The steps of the save
// (save/*.cpp) share it instead of the tree's per-file state, which only
// says what the opening read.
struct Save_Session {
    // `tree`: the file as read and changed; `values`: what its chunks are to
    // hold; `read`: the file as the opening
    // found it; `through_journal`: the opening read it through a pending
    // journal; `progress`: the display of a full rewrite's copy, or null;
    // `leftovers`: the run's listings of the folders it saves in, or null
    // (the folder is listed for this save).
    Save_Session(Riff& tree, const Field_Values& values, const File_Identity& read, bool through_journal,
                 Save_Meter* progress = nullptr, Old_Temporaries* leftovers = nullptr);
    Save_Session(const Save_Session&) = delete;
    Save_Session& operator=(const Save_Session&) = delete;
    ~Save_Session();

    // The save, states S1 to the end of D, J or T. False, with the reason
    // among the messages, when the file was not saved.
    bool Save();
    // --rollback: states S2, S3 without the leftovers. False, with the
    // reason among the messages, when the file could not be settled;
    // `acted`: a journal was found.
    bool Roll_Back(bool& acted);

    // From S4 on, with Input open: the plan made, proved and carried out.
    // Throws exception_write when the file is not saved.
    void Write();

    Riff& Tree;
    const Field_Values& Values;
    const std::string File_Name;
    const uint64_t File_Size; // as read
    // The file read again for the save: the old bytes, the bodies a rewrite
    // copies, the proof of an in-place save.
    File Input;
    // What the save writes: the file itself (through the locked handle) or
    // the temporary file.
    File Output;
    // The file the name leads to, open and locked from S2 to the end.
    File Target;
    std::string Target_Name;
    // The file as read; from S2 on as held (a rollback changes it).
    File_Identity Identity;
    Save_Meter* const Progress;
    Old_Temporaries* const Leftovers;
    // A pending journal was read through and is still to be rolled back.
    bool Read_Through_Journal;
    std::vector<Save_Message> Messages;

private:
    bool Settle(bool* acted);
    void Tell(bool is_error, const std::string& text);
};

// The plan a save of `tree` makes first (S4): the layout passes, filler
// reservation, size limit and index checks, without any file access and
// without changing the tree. `insert_block`: the block size of a file
// system that can insert blocks into the file, else 0.
Save_Layout Plan_Save(const Riff& tree, uint64_t insert_block = 0);

} // namespace korvel
