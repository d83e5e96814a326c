// SPDX-License-Identifier: Apache-2.0
// `korvel --serve FOLDER...`: the local page over the folders given, served
// until the program is interrupted.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvel {

struct Serve_Settings {
    std::string Address = "127.0.0.1";
    std::string Port; // empty: any free port
};

// The exit code; returns only when the server could not start.
int Serve_Folders(const std::vector<std::string>& folders, const Serve_Settings& settings, std::ostream& out,
                  std::ostream& err);

} // namespace korvel
