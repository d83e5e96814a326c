// The values of one family of metadata fields, with the history that tells
// whether a field changed since the file was read.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvel {

struct Value_Store {
    std::map<std::string, std::string> Values;
    // The first entry of a list is the value the field had before its first
    // change since the file was read; no entry until the first change.
    std::map<std::string, std::vector<std::string>> History;
};

} // namespace korvel
