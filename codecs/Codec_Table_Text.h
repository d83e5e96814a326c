// SPDX-License-Identifier: Apache-2.0
// The codec tables as built-in text, and the parser that turns such text into a Codec_Table.
#pragma once

#include "codecs/Codec_Tables.h"

#include <string_view>

namespace korvel {

// Rows end with "\n", fields are separated by ";", the first field is the key.
std::string_view Video_Codec_Table_Text();
std::string_view Audio_Codec_Table_Text();

// A line without ";" is skipped; every row keeps all its fields, empty ones included, and rows
// with an equal key stay in text order. The table holds views into `text`.
Codec_Table Parse_Codec_Table(std::string_view text);

} // namespace korvel
