// PLACEHOLDER until the command line is built.
#include "cli/Front_End.h"

namespace korvel {
int Front_End(int, const char* const*, std::ostream&, std::ostream&) { return 0; }
} // namespace korvel
