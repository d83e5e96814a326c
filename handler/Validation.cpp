// PLACEHOLDER until field validation is built.
#include "handler/Riff_Document.h"

namespace korvel {
bool Riff_Document::Validate(const std::string&, const std::string&, Set_Options) { return true; }
} // namespace korvel
