// SPDX-License-Identifier: Apache-2.0
// Runs the front end in this process and matches its messages.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Front_End.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

struct Cli_Result {
    std::string Out;
    std::string Err;
    int Exit = -1;
};

// argv[0] is the program name, as the system passes it.
struct Arguments {
    explicit Arguments(std::vector<std::string> args) : Texts(std::move(args))
    {
        Texts.insert(Texts.begin(), "korvel");
        for (const std::string& text : Texts) Pointers.push_back(text.c_str());
    }
    int Count() const { return int(Pointers.size()); }
    const char* const* Values() const { return Pointers.data(); }
    std::vector<std::string> Texts;
    std::vector<const char*> Pointers;
};

inline Cli_Result Run_Front_End(const std::vector<std::string>& args)
{
    const Arguments arguments(args);
    std::ostringstream out, err;
    Cli_Result result;
    result.Exit = Front_End(arguments.Count(), arguments.Values(), out, err);
    result.Out = out.str();
    result.Err = err.str();
    return result;
}

// The built program (or KORVEL_TEST_BINARY) run through the shell in `dir`;
// its standard error goes through a file there.
inline Cli_Result Korvel_In(const Temp_Dir& dir, const std::vector<std::string>& arguments)
{
    std::string command = "cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary());
    for (const std::string& argument : arguments) command += " " + Shell_Quote(argument);
    command += " 2>" + Shell_Quote(dir.File("stderr.txt"));
    Cli_Result result;
    result.Out = Run(command, &result.Exit);
    result.Err = Read_All(dir.File("stderr.txt"));
    return result;
}

// The time stamp that begins every collected message block.
constexpr const char* Stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

inline std::string Regex_Escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace korvel::test
