// SPDX-License-Identifier: Apache-2.0
// Terminal detection on Windows: standard error is a console when the
// console accepts its mode query; a pipe or a file does not.
#include "util/Terminal.h"

#include <windows.h>

namespace korvel {

bool Standard_Error_Is_Terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace korvel
