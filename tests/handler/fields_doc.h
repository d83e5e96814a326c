// SPDX-License-Identifier: Apache-2.0
// A handler with a chunk tree made in memory, as if a file had been read,
// for the tests of field access and validation.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "handler/Riff_Document.h"

namespace korvel::test {

using Slot = std::unique_ptr<Value_Store> Field_Values::*;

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
        auto& store = Doc.Values.*slot;
        if (!store) store = std::make_unique<Value_Store>();
        store->Values[key] = value;
        return *this;
    }
    Fields_Doc& Make_Store(Slot slot)
    {
        auto& store = Doc.Values.*slot;
        if (!store) store = std::make_unique<Value_Store>();
        return *this;
    }
    // The value under `key`, or "<absent>".
    std::string Value(Slot slot, const std::string& key)
    {
        const auto& store = Doc.Values.*slot;
        if (!store) return "<absent>";
        const auto found = store->Values.find(key);
        return found == store->Values.end() ? "<absent>" : found->second;
    }
    // The lines of one severity said since last asked; those of the other
    // wait for their own question.
    std::string Take_Errors() { return Take(Severity::Error); }
    std::string Take_Information() { return Take(Severity::Information); }

    Riff_Document Doc;

private:
    std::string Take(Severity level)
    {
        for (Message& message : Doc.Take_Messages()) Waiting.push_back(std::move(message));
        const std::string lines = Lines_Of(Waiting, level);
        Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
                                     [level](const Message& message) { return message.Level == level; }),
                      Waiting.end());
        return lines;
    }
    Message_List Waiting;
};

} // namespace korvel::test
