// SPDX-License-Identifier: Apache-2.0
// A file's stored values as a map from field to value, the form the tests
// compare them in.
#pragma once

#include <map>
#include <string>

#include "core/Stored_Values.h"

namespace korvel::test {

inline std::map<std::string, std::string> Values_Map(const Stored_Values& values)
{
    std::map<std::string, std::string> map;
    for (const Stored_Values::Item& item : values.Items()) map.emplace(item.Field, item.Value);
    return map;
}

} // namespace korvel::test
