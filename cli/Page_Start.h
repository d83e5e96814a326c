// SPDX-License-Identifier: Apache-2.0
// How `--serve` starts the local page. On Linux the page runs in a program
// of its own, the only one that loads the HTTP library and its TLS and
// compression libraries, so that every other run of korvel starts without
// binding them (cli/Page_Program.cpp). Elsewhere, and in that program, the
// page runs here (cli/Page_Here.cpp).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "server/Serve.h"

namespace korvel {

// The exit code. `arguments`: the command line as given, its first element
// the program's name.
int Start_Page(const std::vector<std::string>& arguments, const std::vector<std::string>& folders,
               const Serve_Settings& settings, std::ostream& out, std::ostream& err);

} // namespace korvel
