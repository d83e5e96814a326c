// SPDX-License-Identifier: Apache-2.0
// A whole CSV text split into rows of cells, row by row as the core import
// reads it (Csv_Next_Row): what the tests read reports and ffprobe's output
// back with.
#pragma once

#include <string>
#include <vector>

#include "util/Text.h"

namespace korvel::test {

inline std::vector<std::vector<std::string>> Csv_Rows(const std::string& text, const std::string& row_separator)
{
    std::vector<std::vector<std::string>> rows;
    size_t pos = 0;
    while (pos < text.size()) rows.push_back(Csv_Next_Row(text, row_separator, pos));
    return rows;
}

} // namespace korvel::test
