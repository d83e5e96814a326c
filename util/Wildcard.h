// SPDX-License-Identifier: Apache-2.0
// The "*" and "?" matcher over any code unit: bytes for Wildcard_Match, and
// UTF-16 units where the Windows listing checks a name the system matched.
#pragma once

#include <cstddef>
#include <string>

namespace korvel {

template <typename Unit>
bool Wildcard_Match_Units(const std::basic_string<Unit>& pattern, const std::basic_string<Unit>& name)
{
    // Greedy scan with one backtrack point: the last "*" seen. Each later
    // mismatch lets that star swallow one more unit; linear in practice and
    // never exponential.
    size_t p = 0, n = 0;
    size_t star = std::basic_string<Unit>::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == Unit('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == Unit('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::basic_string<Unit>::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == Unit('*'))
        ++p;
    return p == pattern.size();
}

} // namespace korvel
