// SPDX-License-Identifier: Apache-2.0
// The import of core metadata files, one reader per format. A core file is
// read once, front to back, and never held whole; its values are kept apart
// from the run's files until every check of the whole file passed, so that
// a rejected file leaves nothing behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Core.h"
#include "util/File.h"

namespace korvel {

// Why a core file was not taken: empty when it was.
struct Import_Result {
    int Rows = 0;         // CSV rows read (an XML file counts none)
    std::string Rejected; // the detail the rejection message adds, or "" when it has none
    bool Valid = true;
    bool Too_Big = false;        // a document that had to be held whole did not fit
    std::string Unknown_Columns; // the header cells (or element names) that name no field, joined by ", "
};

// The text of a core file, read in blocks from its beginning to its size:
// only what its reader has not dropped yet is held. On the way it notes
// what the checks need of the whole file: its first bytes, its row
// separator, and whether it delivers its size. The text ends at the first
// NUL; the bytes behind it are read for those checks only.
class Core_Text {
public:
    Core_Text(Byte_Source& file, uint64_t size) : Source(file), Size(size) {}
    Core_Text(const Core_Text&) = delete;
    Core_Text& operator=(const Core_Text&) = delete;

    // Reads the first block; false when the file delivers less.
    bool Start() { return Read_More(0) || Size == 0; }
    // The file's first bytes, enough to tell the kind of file.
    const std::string& Head() const { return Head_Bytes; }
    // Leaves out the first bytes held (a byte order mark) for good: a rewind
    // comes back behind them.
    void Skip(size_t count);

    // What was read of the text and not dropped yet.
    std::string& Held() { return Buffer; }
    void Drop(size_t count) { Buffer.erase(0, count); }
    // Appends at least `wanted` bytes of text to what is held, fewer only at
    // its end; false when nothing is left (or the file delivered less than
    // its size).
    bool Read_More(size_t wanted);
    // Reads the file up to its size without keeping anything.
    void Read_Rest();
    // Back to the beginning of the text, nothing held: for a reader that
    // needs the text whole after all.
    bool Rewind();

    bool Failed() const { return Short; }
    // The first carriage return or line feed decides the row separator of
    // the whole file; empty when there is none. A file whose first row ends
    // in CR LF or LF may end any row in either: the console report ends its
    // rows in CR LF and the whole text in a bare LF. Such files are split at
    // LF, and the CR left before it is taken off the row.
    const std::string& Separator() const { return Row_Separator; }
    // Whether the separator is decided: once the bytes behind the first CR
    // or LF are read, or the whole file.
    bool Separator_Known() const { return !Cr_Pending && (!Row_Separator.empty() || Next >= Size); }
    // The most text ever held at once.
    size_t Most_Held() const { return Most; }

private:
    void Note(const char* bytes, size_t count);

    Byte_Source& Source;
    const uint64_t Size;
    uint64_t Begin = 0, Next = 0;
    std::string Buffer, Head_Bytes, Row_Separator;
    bool Cr_Pending = false;
    bool Text_Ended = false; // at a NUL
    bool Short = false;
    size_t Most = 0;
};

// The values one core file gives, by AVI file, kept until the whole file is
// checked.
struct Imported_Files {
    explicit Imported_Files(Core& core) : Owner(core) {}
    std::map<std::string, File_Entry> Files;
    // A folder, a pattern or a missing name expands as on the command line
    // (a folder that can not be listed told once as the run's error); a
    // missing name stays itself so that its opening reports the problem.
    std::vector<std::string> Expand(const std::string& name) { return Owner.Expand_Core_Name(name); }
    void Store(const std::string& name, const std::string& field, const std::string& value, Value_Origin origin);
    // The same for the names one name expands to.
    void Store(const std::vector<std::string>& names, const std::string& field, const std::string& value,
               Value_Origin origin);

private:
    Core& Owner;
};

// `text` begins behind a byte order mark. `file` is the file's place among
// the imported ones. What was read before a failure (of memory, say) stays
// in `files`.
void Import_Core_Csv(Imported_Files& files, Core_Text& text, uint32_t file, Import_Result& result);
void Import_Core_Xml(Imported_Files& files, Core_Text& text, uint32_t file, Import_Result& result);

} // namespace korvel
