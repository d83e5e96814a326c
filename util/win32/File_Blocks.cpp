// File-system blocks on Windows: blocks cannot be inserted into a file, and
// no save asks for their size.
#include "util/File.h"

namespace korvel {

uint64_t File::Block_Size() const { return Unknown; }

bool File::Insert_Range(uint64_t, uint64_t) { return false; }

} // namespace korvel
