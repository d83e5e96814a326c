// SPDX-License-Identifier: Apache-2.0
// What a handler says about its file: lines of information or errors, kept
// as values in the order said until the batch takes them.
#pragma once

#include <string>
#include <vector>

namespace korvel {

enum class Severity {
    Information,
    Error
};

struct Message {
    Severity Level = Severity::Information;
    // The whole line as the log shows it ("file name: text"), without its line end.
    std::string Line;
};

using Message_List = std::vector<Message>;

bool Has_Error(const Message_List& messages);
// The lines of that severity, each with its line end, in the order said.
std::string Lines_Of(const Message_List& messages, Severity level);

} // namespace korvel
