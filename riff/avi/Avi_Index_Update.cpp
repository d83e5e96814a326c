// PLACEHOLDER until index patching after a layout pass is built.
#include "riff/avi/Avi_Movie.h"
#include "riff/avi/Avi_Streams.h"

namespace korvel {
void Riff_AVI__hdrl_strl_indx::Rebuild_Body() {}
void Riff_AVI__movi___ix::Rebuild_Body() {}
void Riff_AVI__idx1::Rebuild_Body() {}
} // namespace korvel
