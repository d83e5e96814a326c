// SPDX-License-Identifier: Apache-2.0
// Files laid out as VLC writes them, made from ffmpeg's: the movie data
// begin inside the first 4 KiB of the file, with no filler in front of
// them. ffmpeg reserves room there for an OpenDML index in each stream's
// list and for later tags; VLC reserves none.
#pragma once

#include <string>

namespace korvel::test {

// Writes `source` to `target` with every filler in front of the movie data
// left out, the lists around them made smaller, the rest copied as it is.
// Only for a file of one RIFF list whose index counts from the movie data
// (no OpenDML index, which gives offsets in the file): false otherwise, or
// when a file cannot be read or written; `why` then says why. With
// `repeats`, the movie data and their index entries follow each other that
// many times, for a longer film than ffmpeg writes in one RIFF list (it
// goes on in OpenDML lists from 1 GiB on), up to the 4 GiB that one holds.
bool Copy_With_Movie_Data_In_Front(const std::string& source, const std::string& target, std::string* why = nullptr,
                                   unsigned repeats = 1);

} // namespace korvel::test
