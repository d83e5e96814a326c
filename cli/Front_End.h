// SPDX-License-Identifier: Apache-2.0
// The entry point of the program, with its output streams passed in so that
// tests can run it in the same process.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvel {

// `progress`, when given, receives a progress display during long runs; it
// is erased before anything else is written to `err`.
int Front_End(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              std::ostream* progress = nullptr);

// The front end's argument loop, on its own, so that the settings it makes
// can be inspected.
struct Batch_Settings;

struct Command_Line {
    std::vector<std::string> File_Names;           // as typed, in command-line order
    std::vector<std::string> Core_Files_To_Import; // "--in-core=" values, in order
};

// The argument as the parser sees it: lower-cased up to its first "=".
std::string Lower_Case_Option_Name(const std::string& argument);
// Parses argv[1..argc-1] into `settings` and `line`. Returns the exit code when an
// argument stops the program (help, version, unknown option), else nothing.
std::optional<int> Parse_Arguments(Batch_Settings& settings, int argc, const char* const* argv, Command_Line& line,
                                   std::ostream& out);

} // namespace korvel
