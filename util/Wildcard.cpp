// SPDX-License-Identifier: Apache-2.0
// "*" and "?" matching of folder-search patterns, byte-wise and case-sensitive.

#include "util/File.h"
#include "util/Wildcard.h"

#include <cstring>

namespace korvel {

bool Wildcard_Match(const std::string& pattern, const std::string& name)
{
    return Wildcard_Match_Units(pattern, name);
}

bool Has_Wildcard(const std::string& name)
{
    const size_t prefix = std::strlen(Long_Path_Prefix);
    const size_t from = prefix != 0 && name.compare(0, prefix, Long_Path_Prefix) == 0 ? prefix : 0;
    return name.find_first_of("*?", from) != std::string::npos;
}

} // namespace korvel
