// "*" and "?" matching of folder-search patterns, byte-wise and case-sensitive.

#include "util/File.h"

namespace korvel {

bool Wildcard_Match(const std::string& pattern, const std::string& name)
{
    // Greedy scan with one backtrack point: the last "*" seen. Each later
    // mismatch lets that star swallow one more byte; linear in practice and
    // never exponential.
    size_t p = 0, n = 0;
    size_t star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace korvel
