// SPDX-License-Identifier: Apache-2.0
// Comparing file identities: the same on every system, whatever fills them.
#include "util/File.h"

namespace korvel {

// Compares identities at three levels, the two stricter ones built on Same_File. An identity that
// is not Known matches nothing, not even itself, so false means "not shown to be equal", not
// "different".
bool File_Identity::Same_File(const File_Identity& other) const
{
    return Known && other.Known && Device == other.Device && Node == other.Node;
}

bool File_Identity::Same_But_Change_Time(const File_Identity& other) const
{
    return Same_File(other) && Regular == other.Regular && Size == other.Size
           && Modified_Seconds == other.Modified_Seconds && Modified_Nanoseconds == other.Modified_Nanoseconds;
}

// The strictest test: whatever passes here also passes Same_But_Change_Time, which ignores a
// difference in change time alone.
bool File_Identity::Same_State(const File_Identity& other) const
{
    return Same_File(other) && Regular == other.Regular && Size == other.Size
           && Modified_Seconds == other.Modified_Seconds && Modified_Nanoseconds == other.Modified_Nanoseconds
           && Changed_Seconds == other.Changed_Seconds && Changed_Nanoseconds == other.Changed_Nanoseconds;
}

} // namespace korvel
