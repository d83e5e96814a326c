// SPDX-License-Identifier: Apache-2.0
// The option parser: one command-line argument at a time, already
// lower-cased before its first "=".
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvel {

struct Batch_Settings;

// Results of Parse_Argument and Parse_Field_Option. A result of 0 or more is
// the exit code of an early stop; the negative ones let parsing go on.
constexpr int Argument_Stop = 0;       // help or version printed
constexpr int Argument_Unknown = 1;    // " is unknown" printed: the program failed
constexpr int Argument_File_Name = -1; // not an option: a file or folder name
constexpr int Argument_Applied = -2;   // the option has been applied

// Applies one option to `settings`; "--in-core=" values go to `core_files_to_import`;
// help, version and " is unknown" lines are written to `out`. `next`, the
// argument after this one if any, only helps to tell what an unknown one
// meant.
int Parse_Argument(Batch_Settings& settings, const std::string& argument,
                   std::vector<std::string>& core_files_to_import, std::ostream& out, const char* next = nullptr);
// What the options mean together, once all are applied: Argument_Applied,
// or Argument_Unknown with the reason written to `out` for a combination
// that can not be done.
int Options_Finish(Batch_Settings& settings, std::ostream& out);
// "--name=value" (or "-Xname=value") stored in the settings' Field_Values.
int Parse_Field_Option(Batch_Settings& settings, const std::string& argument, std::ostream& out,
                       const char* next = nullptr);

std::string Help_Text();
std::string Usage_Text();
constexpr const char* Version_Text = "Velmora\nKorvel 1.0.0.20170614";

} // namespace korvel
