// SPDX-License-Identifier: Apache-2.0
// Program start on POSIX systems: arguments are bytes already, and the
// standard streams translate nothing.
#include "util/Program_Start.h"

namespace korvel {

std::vector<std::string> Program_Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void Set_Binary_Standard_Streams() {}

} // namespace korvel
