#include <iostream>

#include "cli/Front_End.h"
#include "util/Program_Start.h"

int main(int argc, char** argv)
{
    korvel::Set_Binary_Standard_Streams();
    const std::vector<std::string> arguments = korvel::Program_Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    return korvel::Front_End(int(pointers.size()), pointers.data(), std::cout, std::cerr);
}
