// PLACEHOLDER until the reports are built.
#include "core/Core.h"

namespace korvel {
void Core::Outputs_Open() {}
void Core::Outputs_Close() {}
void Core::Output_Technical_Line(File_Entry&) {}
void Core::Output_Core_Line(File_Entry&) {}
void Core::Output_Xml_File(File_Entry&, const std::string&) {}
std::string Core::Output_Technical() { return {}; }
std::string Core::Output_Core() { return {}; }
std::string Core::Output_Trace() { return {}; }
} // namespace korvel
