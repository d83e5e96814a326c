#include <iostream>

#include "cli/Front_End.h"

int main(int argc, char** argv)
{
    return korvel::Front_End(argc, argv, std::cout, std::cerr);
}
