// PLACEHOLDER until the Tdat list is built.
#include "riff/avi/Avi_Tdat.h"

namespace korvel {
void Riff_AVI__Tdat::Parse_Body() {}
void Riff_AVI__Tdat::Create_Sub(uint32_t, std::unique_ptr<Riff_Base>&, size_t&) {}
void Riff_AVI__Tdat_tc_A::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__Tdat_tc_A::Rebuild_Body() {}
void Riff_AVI__Tdat_tc_O::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__Tdat_tc_O::Rebuild_Body() {}
void Riff_AVI__Tdat_rn_A::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__Tdat_rn_A::Rebuild_Body() {}
void Riff_AVI__Tdat_rn_O::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__Tdat_rn_O::Rebuild_Body() {}
} // namespace korvel
