// SPDX-License-Identifier: Apache-2.0
// The test pause on Windows: nothing happens. A process cannot stop itself
// there the way SIGSTOP does, so the tests that pause a save run on POSIX
// systems only; korvel.exe run with KORVEL_TEST_PAUSE goes on without
// stopping.
#include "util/Test_Pause.h"

namespace korvel {

void Test_Pause(const char*) {}

} // namespace korvel
