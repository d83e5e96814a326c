// The entry point of the program, with its output streams passed in so that
// tests can run it in the same process.
#pragma once

#include <ostream>

namespace korvel {

int Front_End(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace korvel
