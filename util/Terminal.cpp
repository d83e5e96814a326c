// SPDX-License-Identifier: Apache-2.0
// Terminal detection on POSIX systems; util/win32/Terminal.cpp is the Windows
// form.
#include "util/Terminal.h"

#include <unistd.h>

namespace korvel {

bool Standard_Error_Is_Terminal() { return ::isatty(2) == 1; }

} // namespace korvel
