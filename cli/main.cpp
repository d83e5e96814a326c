// SPDX-License-Identifier: Apache-2.0
#include <iostream>

#include "cli/Front_End.h"
#include "util/Program_Start.h"
#include "util/Terminal.h"

int main(int argc, char** argv)
{
    korvel::Set_Binary_Standard_Streams();
    const std::vector<std::string> arguments = korvel::Program_Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    // Progress goes to the standard error only when a person watches it.
    std::ostream* progress = korvel::Standard_Error_Is_Terminal() ? &std::cerr : nullptr;
    return korvel::Front_End(int(pointers.size()), pointers.data(), std::cout, std::cerr, progress);
}
