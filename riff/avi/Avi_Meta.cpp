// PLACEHOLDER until the XML and MD5 chunks are built.
#include "riff/avi/Avi_Meta.h"

namespace korvel {
void Riff_AVI___PMX::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI___PMX::Rebuild_Body() {}
void Riff_AVI__aXML::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__aXML::Rebuild_Body() {}
void Riff_AVI__iXML::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__iXML::Rebuild_Body() {}
void Riff_AVI__MD5_::Parse_Body() { Riff_Base::Parse_Body(); }
void Riff_AVI__MD5_::Rebuild_Body() {}
} // namespace korvel
