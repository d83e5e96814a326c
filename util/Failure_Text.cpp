// SPDX-License-Identifier: Apache-2.0
#include "util/File.h"

namespace korvel {

// Maps the cause of a failure to a fixed phrase; the phrases are string literals, so the pointer
// stays valid and the caller frees nothing.
const char* Failure_Text(File::Failure why)
{
    switch (why) {
    case File::Failure::None: break;
    case File::Failure::Not_Found: return "it does not exist (anymore)";
    case File::Failure::Exists: return "the name is taken";
    case File::Failure::Denied: return "no permission";
    case File::Failure::Read_Only_System: return "read-only file system";
    case File::Failure::Too_Many_Open: return "too many files open in this process or system";
    case File::Failure::No_Locks: return "the file system does not support locks";
    case File::Failure::Other: return "refused by the system";
    }
    // None and values outside the enumeration end here, so the result is never null.
    return "";
}

} // namespace korvel
