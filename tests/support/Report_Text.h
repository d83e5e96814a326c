// SPDX-License-Identifier: Apache-2.0
// A report of a run as one text, for comparing it whole: the program writes
// its reports to a stream as they are made.
#pragma once

#include <sstream>
#include <string>

#include "core/Core.h"

namespace korvel::test {

inline std::string Report_Text(Core& core, void (Core::*report)(std::ostream&))
{
    std::ostringstream text;
    (core.*report)(text);
    return text.str();
}

} // namespace korvel::test
