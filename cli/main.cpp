#include <iostream>

#include "cli/Front_End.h"
#include "util/Terminal.h"

int main(int argc, char** argv)
{
    // Progress goes to the standard error only when a person watches it.
    std::ostream* progress = korvel::Standard_Error_Is_Terminal() ? &std::cerr : nullptr;
    return korvel::Front_End(argc, argv, std::cout, std::cerr, progress);
}
