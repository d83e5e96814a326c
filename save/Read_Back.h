// SPDX-License-Identifier: Apache-2.0
// The proof a save gives before the file name stands for its result: the
// new content, read from the temporary file or from a view of the file with
// the in-place writes over it, reads the way the handler reads a file and
// shows the streams and values of the tree being saved.
#pragma once

#include <memory>

#include "riff/Riff_Base.h"
#include "save/Save_Steps.h"
#include "util/Byte_Source.h"

namespace korvel {

// `source` (`size` bytes) read into a new tree, with the options of the tree
// described by `like`. Null when the reading fails anywhere.
std::unique_ptr<Riff> Read_Image(const Riff_Global& like, Byte_Source& source, uint64_t size);

// The complete result of a save: the streams, their headers and formats,
// the main header, the "movi" lists at the places `plan` gave them with
// their sizes, the indexes and every metadata value are those of `saving`.
bool Reads_As_Saved(const Riff& saving, const Field_Values& values, const Save_Layout& plan, const Riff_Global& now);

} // namespace korvel
