// SPDX-License-Identifier: Apache-2.0
// The table of names an interrupt handler removes, shared by the POSIX and
// the Windows forms of Interrupt_Cleanup (they differ in the character type
// of a name and in how the handler is reached).
//
// A handler can reach nothing but static storage, so each form holds one
// such table, with the count of Interrupt_Hold, as the program's only
// mutable global state. A slot is taken
// with an atomic exchange (saves may run on several threads), filled, and
// only then published; the handler reads published slots only and calls
// nothing that is not safe in a signal handler.
#pragma once

#include <atomic>
#include <cstddef>

namespace korvel {

template <typename Char, size_t Name_Room>
class Cleanup_Slots {
public:
    static constexpr int Count = 16;
    static_assert(ATOMIC_INT_LOCK_FREE == 2, "the interrupt handler needs lock-free atomics");

    // A name of `length` characters has room, with its terminating zero.
    static bool Fits(size_t length) { return length > 0 && length < Name_Room; }

    // The slot now holding the `length` characters at `name`, or -1 when
    // the name does not fit or every slot is taken.
    int Take(const Char* name, size_t length)
    {
        if (!Fits(length)) return -1;
        for (int i = 0; i < Count; ++i) {
            int expected = Free;
            if (!State[i].compare_exchange_strong(expected, Filling)) continue;
            for (size_t k = 0; k < length; ++k) Names[i][k] = name[k];
            Names[i][length] = Char(0);
            State[i].store(Published);
            return i;
        }
        return -1;
    }

    void Release(int slot) { State[slot].store(Free); }

    // Called from the handler: `remove` gets every published name.
    template <typename Remove>
    void Remove_All(Remove remove)
    {
        for (int i = 0; i < Count; ++i)
            if (State[i].load() == Published) remove(Names[i]);
    }

private:
    enum Slot_State : int {
        Free = 0,
        Filling = 1,
        Published = 2
    };
    std::atomic<int> State[Count];
    Char Names[Count][Name_Room];
};

} // namespace korvel
