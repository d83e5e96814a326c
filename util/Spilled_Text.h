// SPDX-License-Identifier: Apache-2.0
// Text that is only ever appended to and read back at the end, such as the
// log of a batch of many files: what is handed over goes to an unnamed
// temporary file, which the system removes with the process, so that the
// text costs no memory until it is read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "util/Byte_Source.h"

namespace korvel {

class Spilled_Text {
public:
    Spilled_Text() = default;
    Spilled_Text(const Spilled_Text&) = delete;
    Spilled_Text& operator=(const Spilled_Text&) = delete;
    ~Spilled_Text();

    // Appends `text` and empties it; false, with `text` left as it is, when
    // no temporary file can take it (the caller then keeps it in memory).
    // Once that happened, every later call says so too: the order of the
    // texts is never changed.
    bool Take(std::string& text);
    bool Empty() const { return Size == 0; }
    // Everything taken, in order; false when it could not all be read back.
    bool Write_To(std::ostream& out);
    bool Write_To(Byte_Sink& out);
    std::string Text();

private:
    std::FILE* Temporary = nullptr;
    uint64_t Size = 0;
    bool Refused = false;
};

} // namespace korvel
