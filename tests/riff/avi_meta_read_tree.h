// SPDX-License-Identifier: Apache-2.0
// Reads crafted bytes into a chunk tree the way the handler does, with
// accessors for the value stores, for the tests of the metadata chunk classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "riff/Riff_Base.h"
#include "support/Riff_Builder.h"
#include "tests/riff/Read_Helper.h"

namespace korvel::test {

struct Read_Tree {
    std::unique_ptr<korvel::Riff> Root;
    // what() of the exception that ended the read, empty when none; the
    // metadata classes report every problem as exception_invalid_file.
    std::string Error;

    Riff_Global& Global() { return Root->Global(); }
    const Value_Store* Store(std::unique_ptr<Value_Store> Field_Values::*slot) { return (Global().Values.*slot).get(); }
    // The value under `key`, or "<absent>" when there is no store or entry.
    std::string Value(std::unique_ptr<Value_Store> Field_Values::*slot, const std::string& key)
    {
        const Value_Store* store = Store(slot);
        if (!store) return "<absent>";
        const auto found = store->Values.find(key);
        return found == store->Values.end() ? "<absent>" : found->second;
    }
};

inline Read_Tree Read_Bytes(const Bytes& bytes)
{
    const std::string path = "crafted.avi";
    Memory_Source source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Read_Result read = Read_Riff(path, {}, &source);
    Read_Tree tree;
    tree.Root = std::move(read.Root);
    if (!read.Opened)
        tree.Error = "cannot open " + path;
    else if (read.Outcome != Read_Outcome::Ok && read.Outcome != Read_Outcome::Valid)
        tree.Error = std::string(Outcome_Name(read.Outcome)) + ": " + read.What;
    else
        tree.Error = read.What;
    return tree;
}

// A minimal "AVI " file whose list holds `extra` after the header list.
inline Read_Tree Read_Avi_With(const std::vector<Bytes>& extra) { return Read_Bytes(Minimal_Avi(extra)); }

} // namespace korvel::test
