// SPDX-License-Identifier: Apache-2.0
// The import of core metadata files, one reader per format: each checks
// the whole file before it stores anything, so that a rejected file leaves
// nothing behind, and stores the values per AVI file through the core.
#pragma once

#include <cstdint>
#include <string>

#include "core/Core.h"
#include "util/File.h"

namespace korvel {

// Why a core file was not taken: empty when it was.
struct Import_Result {
    int Rows = 0;         // CSV rows read (an XML file counts none)
    std::string Rejected; // the detail the rejection message adds, or "" when it has none
    bool Valid = true;
    bool Read_Short = false;     // the file delivered less than when it was checked
    std::string Unknown_Columns; // the header cells (or element names) that name no field, joined by ", "
};

// The text of a core file read in blocks, from `begin` up to `end` (bytes of
// the file), so that a core file of many rows is never held whole.
class Core_Text {
public:
    Core_Text(Byte_Source& file, uint64_t begin, uint64_t end) : Source(file), Next(begin), End(end) {}
    // Appends at least `wanted` bytes to `text`, fewer only at the end; false
    // when nothing is left (or the file delivered less than it should).
    bool Read_More(std::string& text, size_t wanted);
    bool Failed() const { return Short; }

private:
    Byte_Source& Source;
    uint64_t Next, End;
    bool Short = false;
};

// `text`: the file's text, without a leading byte order mark; `separator`:
// its row separator. `file` is the file's place among the imported ones.
// What was read before a failure (of memory, say) stays in `result`.
void Import_Core_Csv(Core& core, Core_Text& text, const std::string& separator, uint32_t file,
                     Import_Result& result);
void Import_Core_Xml(Core& core, std::string& bytes, uint32_t file, Import_Result& result);

} // namespace korvel
