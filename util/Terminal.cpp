// Terminal detection on POSIX systems. A port to another system replaces this
// file together with util/File.cpp.
#include "util/Terminal.h"

#include <unistd.h>

namespace korvel {

bool Standard_Error_Is_Terminal() { return ::isatty(2) == 1; }

} // namespace korvel
