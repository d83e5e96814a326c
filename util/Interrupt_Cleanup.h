// SPDX-License-Identifier: Apache-2.0
// Removing a file of this process's own when the process is interrupted. A
// full rewrite writes a temporary file as large as the AVI file; stopped by
// SIGINT, SIGTERM or SIGHUP, the process takes that file with it instead of
// leaving gigabytes behind. The process then ends by the same signal, as it
// would have without the removal.
#pragma once

#include <string>

namespace korvel {

class Interrupt_Cleanup {
public:
    // From now on an interrupting signal removes `path`. When too many files
    // are registered at once, or the name is too long, this one is not
    // (Armed tells), and the save goes on without the protection.
    explicit Interrupt_Cleanup(const std::string& path);
    // The file is no longer removed (it was renamed, or removed already).
    ~Interrupt_Cleanup();
    Interrupt_Cleanup(const Interrupt_Cleanup&) = delete;
    Interrupt_Cleanup& operator=(const Interrupt_Cleanup&) = delete;

    bool Armed() const { return Slot >= 0; }
    void Disarm();

private:
    int Slot = -1;
};

// A span in which an interrupting signal (SIGINT, SIGTERM, SIGHUP; on
// Windows a console event) waits: it is acted on, as Interrupt_Cleanup and
// the default action would, only when the last hold ends. A journaled save
// holds it from the journal's creation to its removal, so that an
// interrupt never leaves a half-written file for other programs to read
// until the next run rolls it back. The span is short (milliseconds); a
// process killed outright (SIGKILL) is not held.
class Interrupt_Hold {
public:
    Interrupt_Hold();
    ~Interrupt_Hold();
    Interrupt_Hold(const Interrupt_Hold&) = delete;
    Interrupt_Hold& operator=(const Interrupt_Hold&) = delete;
};

} // namespace korvel
