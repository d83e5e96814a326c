// SPDX-License-Identifier: Apache-2.0
// Text helpers: byte-wise case conversion, locale-independent numbers, CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// Joins one value per stream in a report cell, and the digests in the text
// of an MD5 chunk.
inline const std::string Stream_Separator = " / ";
// The entries of such a list, in order. The empty text has none, and a
// separator at the very end opens no further entry (as a "," at the end of a
// CSV line): the entry count is what sizes an MD5 chunk. Callers that look
// an entry up by stream take a missing one as empty.
std::vector<std::string> Stream_Entries(const std::string& text);

// Per byte, ASCII letters only, whatever the process locale.
std::string To_Lower(std::string text);
std::string To_Upper(std::string text);

// Fixed notation with `decimals` digits after ".", never ",".
std::string Format_Fixed(double value, int decimals);
std::string Format_Unsigned(uint64_t value);
// Octal with a leading 0, as file modes are written ("0600").
std::string Format_Octal(uint64_t value);
// Hexadecimal, upper case unless asked otherwise, left-padded with '0' to
// `width` digits.
std::string Format_Hex(uint64_t value, int width, bool lower_case = false);
// 0-9, a-f or A-F.
bool Is_Hex_Digit(char c);

// Every occurrence of `from` replaced by `to`, scanning left to right.
std::string Replace_All(std::string text, const std::string& from, const std::string& to);
bool Starts_With(const std::string& text, const std::string& prefix);
bool Ends_With(const std::string& text, const std::string& suffix);

// A cell holding ",", a double quote, CR or LF goes between double quotes
// with its double quotes doubled; any other cell stays as it is.
std::string Csv_Cell(const std::string& cell);
std::string Csv_Line(const std::vector<std::string>& cells, const std::string& separator = ",");
// Cells are separated by ","; a cell that begins with a double quote runs to
// the next double quote that is not doubled. A "," at the very end of the
// line opens no further cell.
std::vector<std::string> Csv_Split(const std::string& line);

// A file name in a line of a list, escaped as sha256sum and md5sum escape
// it: a backslash, line feed or carriage return becomes a backslash followed
// by a backslash, "n" or "r", and `escaped` tells whether any did (the line is then
// marked with a backslash in front). Unescaped_Name reads the escaped form
// back; false for a backslash before anything else, or at the end.
std::string Escaped_Name(const std::string& name, bool& escaped);
bool Unescaped_Name(const std::string& text, std::string& name);

// "YYYY-MM-DD hh:mm:ss" of the local time now.
std::string Time_Stamp();

// The splitting of a whole CSV text into rows, and the time stamp of a given
// time (for callers and tests that need a fixed time).
// One row of a CSV text at a time, from `pos`, which moves past the row and
// its separator: a large text is split without holding every row. Rows end
// at `row_separator` except inside a quoted cell; an empty row has no cells;
// a separator at the very end of the text opens no further row.
// `ended`, when given, tells whether the row ended at a separator rather than
// at the end of the text (where a text read in parts may go on).
std::vector<std::string> Csv_Next_Row(const std::string& text, const std::string& row_separator, size_t& pos,
                                      bool* ended = nullptr);
struct Local_Time;
std::string Time_Stamp(const Local_Time& time);

} // namespace korvel
