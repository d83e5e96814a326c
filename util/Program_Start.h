// SPDX-License-Identifier: Apache-2.0
// What the program sets up before the front end runs: its arguments in
// UTF-8, and standard streams that carry the bytes it writes unchanged.
#pragma once

#include <string>
#include <vector>

namespace korvel {

// The command line, argv[0] included, as UTF-8 texts. On POSIX the bytes of
// argv; on Windows the wide command line, since argv there is in the ANSI
// code page and loses every name outside it.
std::vector<std::string> Program_Arguments(int argc, char** argv);
// Standard output and standard error write their bytes as given: the
// reports end their lines with "\r\n" themselves.
void Set_Binary_Standard_Streams();

} // namespace korvel
