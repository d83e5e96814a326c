// SPDX-License-Identifier: Apache-2.0
#include "riff/Chunk_Ids.h"

namespace korvel {

// Looks the id up in a fixed table; a match keeps Riff_Base::Parse_Body from recording the chunk
// as unprocessed.
bool Is_Filler(uint32_t id)
{
    // Matching is exact, so each case needs its own row: "Junk" is no filler.
    static const uint32_t Fillers[] = {
        Four_CC("JUNK"),
        Four_CC("JUNQ"),
        Four_CC("PAD "),
        Four_CC("FILR"),
        Four_CC("FLLR"),
        Four_CC("junk"),
        Four_CC("junq"),
        Four_CC("pad "),
        Four_CC("filr"),
        Four_CC("fllr"),
    };
    for (uint32_t filler : Fillers)
        if (id == filler)
            return true;
    return false;
}

} // namespace korvel
