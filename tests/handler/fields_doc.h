// SPDX-License-Identifier: Apache-2.0
// A handler with a chunk tree made in memory, as if a file had been read,
// for the tests of field access and validation.
#pragma once

#include <memory>
#include <string>

#include "handler/Riff_Document.h"

namespace korvel::test {

using Slot = std::unique_ptr<Value_Store> Riff_Global::*;

struct Fields_Doc {
    Fields_Doc()
    {
        Doc.Chunks = std::make_unique<korvel::Riff>();
        Doc.Chunks->Global().File_Name = "clip.avi";
        Doc.IsParsed = true;
    }
    Riff_Global& Global() { return Doc.Chunks->Global(); }
    // A value as read from the file (no history).
    Fields_Doc& Put(Slot slot, const std::string& key, const std::string& value)
    {
        auto& store = Global().*slot;
        if (!store) store = std::make_unique<Value_Store>();
        store->Values[key] = value;
        return *this;
    }
    Fields_Doc& Make_Store(Slot slot)
    {
        auto& store = Global().*slot;
        if (!store) store = std::make_unique<Value_Store>();
        return *this;
    }
    // The value under `key`, or "<absent>".
    std::string Value(Slot slot, const std::string& key)
    {
        const auto& store = Global().*slot;
        if (!store) return "<absent>";
        const auto found = store->Values.find(key);
        return found == store->Values.end() ? "<absent>" : found->second;
    }
    // What the streams hold, emptied as the batch run does after each call.
    std::string Take_Errors() { return Take(Doc.Errors_Stream); }
    std::string Take_Information() { return Take(Doc.Information_Stream); }

    Riff_Document Doc;

private:
    static std::string Take(std::ostringstream& stream)
    {
        std::string text = stream.str();
        stream.str(std::string());
        return text;
    }
};

} // namespace korvel::test
