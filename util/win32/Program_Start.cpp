// SPDX-License-Identifier: Apache-2.0
// Program start on Windows: the wide command line, and standard streams in
// binary mode (text mode would turn every "\n" into "\r\n", and the
// reports' own "\r\n" into "\r\r\n").
#include "util/Program_Start.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "util/win32/Wide_Names.h"

namespace korvel {

std::vector<std::string> Program_Arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void Set_Binary_Standard_Streams()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace korvel
