// SPDX-License-Identifier: Apache-2.0
// Starting threads where the system may allow fewer than asked: a limit on
// the threads of a user (ulimit -u) or on the memory of the process
// (ulimit -v, each thread's stack counts) makes the start fail. Work shared
// by threads then goes on with those that started.
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace korvel {

// Starts a thread running `work` and adds it to `threads`; false, with
// nothing started, when the system refuses one more thread.
template <class Work>
bool Try_Start_Thread(std::vector<std::thread>& threads, Work&& work)
{
    try {
        threads.emplace_back(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace korvel
