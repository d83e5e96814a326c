// SPDX-License-Identifier: Apache-2.0
// Settings that only tests and benchmarks give: KORVEL_TEST_SAVE holds words
// separated by commas that pick how a save is carried out, so that every
// strategy can be tried on any file system, whatever the cheapest would be.
// Without the variable every save takes the cheapest strategy that applies,
// and so does every save of a program built without KORVEL_TEST_HOOKS
// (the release program): the variable is then never read.
#pragma once

namespace korvel {

// The words.
constexpr const char* Save_Full_Rewrite = "full-rewrite";     // no in-place save: the temporary file
constexpr const char* Save_Journal = "journal";               // in place through the journal always
constexpr const char* Save_No_Insert = "no-insert";           // no inserted blocks
constexpr const char* Save_No_Clone = "no-clone";             // copy data instead of cloning it
constexpr const char* Save_No_Kernel_Copy = "no-kernel-copy"; // copy through a buffer

// True when KORVEL_TEST_SAVE names `word`.
bool Test_Save_Setting(const char* word);
// True when the environment variable `variable` holds `word` in its list of
// words separated by commas.
bool Listed_In_Environment(const char* variable, const char* word);

} // namespace korvel
