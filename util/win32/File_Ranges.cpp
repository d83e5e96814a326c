// SPDX-License-Identifier: Apache-2.0
// Inserting and collapsing block ranges on Windows: NTFS has no such call,
// so the caller takes another way.
#include "util/File.h"

namespace korvel {

File::Range_Result File::Insert_Range(uint64_t, uint64_t) { return Range_Result::Not_Supported; }

File::Range_Result File::Collapse_Range(uint64_t, uint64_t) { return Range_Result::Not_Supported; }

// Nothing is inserted here, so no hole of an insert is looked for.
uint64_t File::Next_Hole(uint64_t) { return Unknown; }

} // namespace korvel
