// PLACEHOLDER until field access is built.
#include "handler/Riff_Document.h"

namespace korvel {
std::string Riff_Document::Get(const std::string& name) const
{
    if (name == "errors") return Errors_Text;
    if (name == "information") return Information_Text;
    return {};
}
bool Riff_Document::Set(const std::string&, const std::string&, Set_Options) { return false; }
bool Riff_Document::Remove(const std::string&) { return false; }
bool Riff_Document::Is_Changed(const std::string&) const { return false; }
bool Riff_Document::IsFileValue(const std::string&, const std::string& value) const { return value.empty(); }
} // namespace korvel
