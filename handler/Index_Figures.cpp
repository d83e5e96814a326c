// SPDX-License-Identifier: Apache-2.0
#include "handler/Index_Figures.h"

namespace korvel {

// Unwraps the document's chunk tree for the overloads of the same names: the totals need only its
// Riff_Global, the filler ranges the tree itself.
std::vector<Stream_Totals> Index_Totals(const Riff_Document& document)
{
    return document.Chunks ? Index_Totals(document.Chunks->Global()) : std::vector<Stream_Totals>();
}

std::vector<Filler_Range> Filler_Ranges(const Riff_Document& document)
{
    return document.Chunks ? Filler_Ranges(*document.Chunks) : std::vector<Filler_Range>();
}

} // namespace korvel
