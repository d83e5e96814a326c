// PLACEHOLDER until saving is built.
#include "handler/Riff_Document.h"

namespace korvel {
bool Riff_Document::Save() { return false; }
} // namespace korvel
