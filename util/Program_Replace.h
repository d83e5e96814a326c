// SPDX-License-Identifier: Apache-2.0
// Another program run in place of this process (POSIX): the same process,
// its standard streams and its signals, with another program file.
#pragma once

#include <string>
#include <vector>

#include "util/File.h"

namespace korvel {

// The folder of the running program's file, links resolved; empty when the
// system cannot tell.
std::string Program_Folder();
// Runs `program` with `arguments` (the first one its name) in place of this
// process. Returns only when that failed, with the reason.
File::Failure Run_Instead(const std::string& program, const std::vector<std::string>& arguments);

} // namespace korvel
