// PLACEHOLDER until the batch run is built.
#include "core/Core.h"

namespace korvel {
bool Core::Run() { return false; }
bool Core::Run_Begin() { return false; }
float Core::Run_Step() { return 1.0f; }
size_t Core::Run_End() { return 0; }
void Core::Options_Copy(File_Entry&) {}
void Core::File_Finish(const std::string&, File_Entry&) {}
void Core::Messages_Collect(File_Entry&) {}
void Core::Messages_Clear(File_Entry&) {}
} // namespace korvel
