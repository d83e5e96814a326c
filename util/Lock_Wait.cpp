// SPDX-License-Identifier: Apache-2.0
// The bounded wait for a lock, the same on every system.
#include "util/Lock_Wait.h"

#include <thread>

namespace korvel {

bool Lock_Wait::Step()
{
    if (Stepped && std::chrono::steady_clock::now() >= Until) return false;
    Stepped = true;
    std::this_thread::sleep_for(Step_Length);
    return true;
}

} // namespace korvel
