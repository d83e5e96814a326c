// PLACEHOLDER until the INFO list is built: bodies load as plain chunks.
#include "riff/avi/Avi_Info.h"

namespace korvel {
void Riff_AVI__INFO::Parse_Body() {}
void Riff_AVI__INFO::Create_Sub(uint32_t, std::unique_ptr<Riff_Base>&, size_t&) {}
void Riff_AVI__INFO_xxxx::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__INFO_xxxx::Rebuild_Body() {}
} // namespace korvel
