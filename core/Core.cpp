// PLACEHOLDER until the core object is built.
#include "core/Core.h"

namespace korvel {
Core::~Core() = default;
size_t Core::Files_Add(const std::string&) { return 0; }
void Core::Log_Information(const std::string&) {}
void Core::Log_Error(const std::string&) {}
std::vector<std::string> Core::Expand_Name(const std::string& name) { return {name}; }
} // namespace korvel
