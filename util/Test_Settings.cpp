// SPDX-License-Identifier: Apache-2.0
// The test settings, the same on every system.
#include "util/Test_Settings.h"

#include <cstdlib>
#include <string>

namespace korvel {

#ifdef KORVEL_TEST_HOOKS
// Looks for a word in a comma-separated environment variable; without KORVEL_TEST_HOOKS,
// Test_Save_Setting answers false without looking.
bool Test_Save_Setting(const char* word)
{
    return Listed_In_Environment("KORVEL_TEST_SAVE", word);
}
#else
bool Test_Save_Setting(const char*)
{
    return false;
}
#endif

bool Listed_In_Environment(const char* variable, const char* word)
{
    const char* given = std::getenv(variable);
    if (given == nullptr) return false;
    // Commas around list and word let only whole words match: ",a,bc," holds ",bc," but not ",b,".
    const std::string list = std::string(",") + given + ",";
    return list.find(std::string(",") + word + ",") != std::string::npos;
}

} // namespace korvel
