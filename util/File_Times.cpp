// SPDX-License-Identifier: Apache-2.0
// When a write must move the modification time on, the same on every
// system; each system sets the time its own way (Set_Modified_Just_After).
#include "util/File.h"

namespace korvel {

bool File::Mark_Modified_After(const File_Identity& before)
{
    const File_Identity now = Identity();
    if (!now.Known || !before.Known)
        return false;
    if (now.Modified_Seconds != before.Modified_Seconds || now.Modified_Nanoseconds != before.Modified_Nanoseconds)
        return true;
    return Set_Modified_Just_After(before);
}

} // namespace korvel
