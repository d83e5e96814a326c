// SPDX-License-Identifier: Apache-2.0
// Where a save writes: the AVI file itself, opened for an in-place save, or a
// temporary file next to it that replaces it in one atomic rename. The chunk
// writer decides what to write; this is the only place that decides which
// file receives it and how that file comes to stand under the AVI file's name.
//
// A save holds the AVI file (links followed: the file the name leads to)
// open, under an exclusive lock, from its start to its end: a second save of
// the same file, in this process or another, is refused rather than
// interleaved. Under the lock the file is compared with the file as it was
// read; a file changed or replaced since is not written.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/File.h"
#include "util/Interrupt_Cleanup.h"

namespace korvel {

struct Save_Session;

// Ends the name of a temporary file: the AVI file's name followed by this
// (an older form), or by ".", a part unique to the saving process and this.
extern const std::string Temporary_Suffix;
// The messages of a failed write, shared with the writer's own checks.
extern const char* const Text_Write_In_Place;
extern const char* const Text_Write_Temporary;
// A save refused because the file is no longer as it was read.
extern const char* const Text_Changed;

// Opens the AVI file as `g.Target` and locks it for the save; does nothing
// when it is held already. Throws exception_write, with nothing written,
// when the file cannot be opened for writing, is locked by another save, or
// is not the file that was read in the state it was read.
void Hold_Target(Save_Session& g);
// Ends the save's hold on the file.
void Release_Target(Save_Session& g);
// The names that end as a temporary file's in the folders a run saves in,
// each folder listed once, when a save there first asks: a run that saves
// many files of one folder would otherwise list it once for each. The
// saves of a run share it, also those that run at the same time.
class Old_Temporaries {
public:
    std::vector<Folder_Entry> Entries_In(const std::string& folder);
    // `name` was removed from `folder`.
    void Forget(const std::string& folder, const std::string& name);

private:
    std::mutex Guard;
    std::map<std::string, std::vector<Folder_Entry>> Listed;
};

// Removes the temporary files that interrupted saves of the held file left
// next to it: the lock shows that no save is writing one now. False when
// one cannot be removed.
bool Remove_Old_Temporaries(const Save_Session& g);
// The name of a file without its folder, and a name put into a folder: how
// a save names the files next to the one it saves.
std::string Name_Part(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
// A name (without folder) that a save of `file` (without folder) gives, or
// gave, its temporary file.
bool Is_Temporary_Name(const std::string& file, const std::string& name);

// Opens the AVI file itself as `g.Output` for the in-place save. Throws
// exception_write, with nothing written, as Hold_Target does.
void Open_In_Place(Save_Session& g);

// After the last write of an in-place save: throws exception_write when the
// name no longer leads to the file written (another file was renamed over
// it meanwhile, by a program that takes no lock), so that the run does not
// report a save that went into a file no name leads to.
void Confirm_In_Place(Save_Session& g);

// Gives up an in-place save after a failed write. `untouched`: nothing below
// the old end of the file was written yet, so cutting it back restores it.
[[noreturn]] void Fail_In_Place(Save_Session& g, bool untouched);

// The file of a full rewrite, open as `g.Output` from construction on, next
// to the AVI file and removed when the process is interrupted.
class Temporary_Output {
public:
    // Throws exception_write when the file cannot be created, and when the
    // AVI file has other names that a rewrite would part from it.
    explicit Temporary_Output(Save_Session& g);
    Temporary_Output(const Temporary_Output&) = delete;
    Temporary_Output& operator=(const Temporary_Output&) = delete;

    // Removes the temporary file and throws exception_write with `text`.
    [[noreturn]] void Fail(const char* text);
    // Stops using the files, keeping the partial temporary file (a body that
    // could not be read); the AVI file is untouched.
    void Abandon();
    // False when the held AVI file's size, times or identity are no longer
    // those of the file that was read: another program wrote it while it
    // was copied, and the copy does not hold what it wrote.
    bool Original_Unchanged() const;
    // Fails (Fail) with the message that tells so.
    [[noreturn]] void Fail_Changed();
    const std::string& Path() const { return Name; }
    // Completes the new file, gives it the AVI file's owner, permissions and
    // extended attributes, and puts it in place of the AVI file. Throws
    // exception_write on failure, the AVI file then unchanged.
    void Commit();

private:
    Save_Session& Session;
    std::string Name;
    std::unique_ptr<Interrupt_Cleanup> Cleanup;
};

} // namespace korvel
