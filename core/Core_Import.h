// The import of core metadata files, one reader per format: each checks
// the whole file before it stores anything, so that a rejected file leaves
// nothing behind, and stores the values per AVI file through the core.
#pragma once

#include <string>

#include "core/Core.h"

namespace korvel {

// Why a core file was not taken: empty when it was.
struct Import_Result {
    int Rows = 0;         // CSV rows read (an XML file counts none)
    std::string Rejected; // the detail the rejection message adds, or "" when it has none
    bool Valid = true;
};

// `bytes`: the whole file, without a leading byte order mark; `separator`:
// its row separator. `file` is the file's place among the imported ones.
// What was read before a failure (of memory, say) stays in `result`.
void Import_Core_Csv(Core& core, std::string& bytes, const std::string& separator, uint32_t file,
                     Import_Result& result);
void Import_Core_Xml(Core& core, const std::string& bytes, uint32_t file, Import_Result& result);

} // namespace korvel
