// SPDX-License-Identifier: Apache-2.0
// Per-file state shared by every node of one chunk tree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "riff/File_Model.h"
#include "riff/File_Settings.h"
#include "riff/Value_Store.h"
#include "util/File.h"
#include "util/Digest.h"

namespace korvel {

class Riff_Base;

// Nodes one file may make (about 140 bytes each). Reading with digests makes
// a node of every data chunk: a 1.3 GiB OpenDML file of a minute of raw video
// makes 4,339, a day of 60 frames per second with two audio chunks per frame
// 15.6 million. Past the cap the file is taken as damaged (a 4 GiB list of
// empty chunks would be 500 million nodes) before memory runs out.
constexpr uint64_t Max_Nodes = uint64_t(1) << 25;

struct Riff_Global {
    Riff_Global() = default;
    Riff_Global(const Riff_Global&) = delete;
    Riff_Global& operator=(const Riff_Global&) = delete;
    ~Riff_Global();

    File Input;
    // What the reader reads: the file open as Input, unless another source
    // stands for it (bytes in memory, or the file as a save would leave it).
    Byte_Source* Reading = nullptr;
    Byte_Source& Source() { return Reading ? *Reading : Input; }
    std::string File_Name;
    uint64_t File_Size = 0;
    // The file as the opening found it; a save starts from it
    // (save/Save.h).
    File_Identity Identity;

    std::set<uint32_t> Unprocessed_Ids;
    std::ostringstream Trace;
    uint64_t Nodes_Read = 0;
    uint64_t Node_Limit = Max_Nodes; // the reader's cap on Nodes_Read

    // What the chunks tell of the file as a whole (riff/File_Model.h).
    std::unique_ptr<File_Model> Model = New_File_Model();

    // The metadata values the reader found in the chunks (riff/Value_Store.h);
    // a handler's opening takes them over, with the values set since and their
    // history (handler/Riff_Document.h), and a save's chunks are built from
    // those.
    Field_Values Values;

    File_Settings Settings;
    bool NoPadding_Corrected = false;
    // The file ends inside a list (an interrupted copy): the lists were read
    // up to the end of the file, and the read then fails as truncated.
    bool Cut_Short = false;
};

} // namespace korvel
