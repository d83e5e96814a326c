// Where a save writes: the AVI file itself, opened for an in-place save, or a
// temporary file next to it that replaces it in one atomic rename. The chunk
// writer decides what to write; this is the only place that decides which
// file receives it and how that file comes to stand under the AVI file's name.
#pragma once

#include <string>

#include "riff/Riff_Global.h"

namespace korvel {

// Appended to the AVI file's name to name the file of a full rewrite.
extern const std::string Temporary_Suffix;
// The messages of a failed write, shared with the writer's own checks.
extern const char* const Text_Write_In_Place;
extern const char* const Text_Write_Temporary;

// Opens the AVI file itself as `g.Output` for the in-place save. Throws
// exception_write, with nothing written, when the file is not there or is
// not the one that was read.
void Open_In_Place(Riff_Global& g);

// Gives up an in-place save after a failed write. `untouched`: nothing below
// the old end of the file was written yet, so cutting it back restores it.
[[noreturn]] void Fail_In_Place(Riff_Global& g, bool untouched);

// The file of a full rewrite, open as `g.Output` from construction on.
class Temporary_Output {
public:
    // Throws exception_write when the file cannot be created.
    explicit Temporary_Output(Riff_Global& g);
    Temporary_Output(const Temporary_Output&) = delete;
    Temporary_Output& operator=(const Temporary_Output&) = delete;

    // Removes the temporary file and throws exception_write with `text`.
    [[noreturn]] void Fail(const char* text);
    // Stops using the files, keeping the partial temporary file (a body that
    // could not be read); the AVI file is untouched.
    void Abandon();
    const std::string& Path() const { return Name; }
    // Completes the new file and puts it in place of the AVI file. Throws
    // exception_write on failure, the AVI file then unchanged.
    void Commit();

private:
    Riff_Global& Global;
    std::string Name;
};

} // namespace korvel
