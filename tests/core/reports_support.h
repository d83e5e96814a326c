// SPDX-License-Identifier: Apache-2.0
// Shared setup of the report tests: a Core with opened handlers whose
// metadata values are put straight into the value stores.
#pragma once

#include <memory>
#include <string>

#include "core/Core.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

inline File_Entry& Add_Opened(Core& core, const std::string& path)
{
    File_Entry& entry = core.Files[path];
    entry.Handler = std::make_unique<Riff_Document>();
    entry.Handler->Open(path);
    return entry;
}

inline void Put(std::unique_ptr<Value_Store>& slot, const std::string& key, const std::string& value)
{
    if (!slot) slot = std::make_unique<Value_Store>();
    slot->Values[key] = value;
}

inline Riff_Global& Global_Of(File_Entry& entry)
{
    return entry.Handler->Chunks->Global();
}

inline Field_Values& Field_Values_Of(File_Entry& entry) { return entry.Handler->Values; }

// True when `message` was logged as an error line.
inline bool Logged_Error(const Core& core, const std::string& message)
{
    return core.Text_Errors.find(" " + message + "\n") != std::string::npos;
}

} // namespace korvel::test
