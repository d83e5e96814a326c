// PLACEHOLDER until opening a file is built.
#include "handler/Riff_Document.h"

namespace korvel {
Riff_Document::~Riff_Document() = default;
bool Riff_Document::Open(const std::string&) { return false; }
bool Riff_Document::Is_Changed() const { return false; }
void Riff_Document::Error(const std::string&) {}
void Riff_Document::Information(const std::string&) {}
std::string Riff_Document::File_Name() const { return {}; }
} // namespace korvel
