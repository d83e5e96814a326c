// SPDX-License-Identifier: Apache-2.0
// The test pause on POSIX systems.
#include "util/Test_Pause.h"

#include <csignal>

#include "util/Test_Settings.h"

namespace korvel {

#ifdef KORVEL_TEST_HOOKS
void Test_Pause(const char* point)
{
    if (Listed_In_Environment("KORVEL_TEST_PAUSE", point)) std::raise(SIGSTOP);
}
#else
void Test_Pause(const char*)
{}
#endif

} // namespace korvel
