// SPDX-License-Identifier: Apache-2.0
// The files korvel itself writes next to an AVI file: the side files of a
// run (the AVI file's name followed by a fixed ending, one kind per option)
// and the temporary file and the rollback journal of a save. A folder scan
// leaves such files out.
#pragma once

#include <string>

#include "core/Core.h"

namespace korvel {

constexpr const char* Core_Xml_Ending = ".Core.xml";

// The side files of the XML documents are in Xml_Documents.
struct Side_File {
    const char* Suffix;
    const char* Option; // names the side file in messages
    bool Batch_Settings::*Enabled;
};

inline constexpr Side_File Core_Xml_Side_File = {Core_Xml_Ending, "--out-Core-XML", &Batch_Settings::Out_Core_Xml};

// True for a name that ends like one of korvel's side files.
bool Is_Side_File_Name(const std::string& name);

} // namespace korvel
