// SPDX-License-Identifier: Apache-2.0
#include "util/Program_Replace.h"

#include <unistd.h>

#include <cerrno>

#include "util/System_Failure.h"

namespace korvel {

std::string Program_Folder()
{
    // Linux names the program file of a process with this link; no other
    // system is built with the page program apart.
    return Folder_Of(Resolved_Path("/proc/self/exe"));
}

File::Failure Run_Instead(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    ::execv(program.c_str(), pointers.data());
    return Failure_Of(errno);
}

} // namespace korvel
