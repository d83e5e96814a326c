// The file system's block size on Windows: no save asks for it, since
// blocks cannot be inserted into a file there.
#include "util/File.h"

namespace korvel {

uint64_t File::Block_Size() const { return Unknown; }

} // namespace korvel
