// PLACEHOLDER until the core metadata import is built.
#include "core/Core.h"

namespace korvel {
int Core::In_Core_Import(const std::string&) { return 0; }
bool Core::In_Core_Store(const std::string&, const std::string&, const std::string&) { return true; }
} // namespace korvel
