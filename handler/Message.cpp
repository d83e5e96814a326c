// SPDX-License-Identifier: Apache-2.0
#include "handler/Message.h"

#include <algorithm>

namespace korvel {

// Picks messages out of a list by severity and leaves the list as it is.
bool Has_Error(const Message_List& messages)
{
    return std::any_of(messages.begin(), messages.end(),
                       [](const Message& message) { return message.Level == Severity::Error; });
}

// Empty when no message has that level; two matching lines "a" and "b" give "a\nb\n".
std::string Lines_Of(const Message_List& messages, Severity level)
{
    std::string lines;
    for (const Message& message : messages)
        if (message.Level == level) lines += message.Line + '\n';
    return lines;
}

} // namespace korvel
