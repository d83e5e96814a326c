// SPDX-License-Identifier: Apache-2.0
// The four ways the chunk engine reports a failure; their texts are the messages.
#pragma once

#include <exception>
#include <string>

namespace korvel {

// A structural problem of the file: it is no valid AVI file.
class exception_invalid_file : public std::exception {
public:
    explicit exception_invalid_file(const std::string& text) : Text("invalid AVI (" + text + ")") {}
    const char* what() const noexcept override { return Text.c_str(); }
private:
    std::string Text;
};

// A problem found while parsing a chunk's content.
class exception_read_chunk : public std::exception {
public:
    explicit exception_read_chunk(const std::string& text) : Text(text) {}
    const char* what() const noexcept override { return Text.c_str(); }
private:
    std::string Text;
};

// A failure while saving.
class exception_write : public std::exception {
public:
    explicit exception_write(const std::string& text) : Text(text) {}
    const char* what() const noexcept override { return Text.c_str(); }
private:
    std::string Text;
};

// A failed or short read.
class exception_read : public std::exception {
public:
    const char* what() const noexcept override { return "error during reading"; }
};

// No memory for what reading needs. The text begins as a failed read's, which
// is what scripts look for, and then says why.
class exception_read_memory : public std::exception {
public:
    const char* what() const noexcept override { return "error during reading: not enough memory"; }
};

} // namespace korvel
