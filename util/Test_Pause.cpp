// The test pause on POSIX systems.
#include "util/Test_Pause.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace korvel {

void Test_Pause(const char* point)
{
    const char* wanted = std::getenv("KORVEL_TEST_PAUSE");
    if (wanted == nullptr) return;
    const std::string list = std::string(",") + wanted + ",";
    if (list.find(std::string(",") + point + ",") != std::string::npos) std::raise(SIGSTOP);
}

} // namespace korvel
