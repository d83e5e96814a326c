// PLACEHOLDER until the report lines are built.
#include "handler/Riff_Document.h"

namespace korvel {
std::string Riff_Document::Tech_Header_Line() { return {}; }
std::string Riff_Document::Core_Header_Line() { return {}; }
std::string Riff_Document::Tech_File_Line() const { return {}; }
std::string Riff_Document::Core_File_Line() const { return {}; }
std::string Riff_Document::Trace_Text() const { return {}; }
std::string Riff_Document::Opened_File_Name() const { return {}; }
} // namespace korvel
