// SPDX-License-Identifier: Apache-2.0
// The field values stored for one AVI file until a run applies them: from a
// core import, for every one of perhaps a hundred thousand files, and from
// the command line. Kept packed in one string, in field-name order, so that
// a file's values cost little more than their bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Where a core import found a value: the core file (its place in the list
// of files imported, from 1; 0 for a value from no core file) and the row of
// a CSV file or the File element of an XML file.
struct Value_Origin {
    uint32_t Core_File = 0;
    uint32_t Number = 0;
    bool Element = false;
};

class Stored_Values {
public:
    struct Item {
        std::string_view Field, Value;
        Value_Origin Origin;
    };

    // Sets a field's value; without a core file, the origin stored before stays.
    void Set(std::string_view field, std::string_view value, Value_Origin origin = {});
    // Sets it only when the field has no value yet.
    void Add(std::string_view field, std::string_view value);
    bool Empty() const { return !Packed; }
    // Empty when the field has no value.
    std::string Get(std::string_view field) const;
    // In field-name order; valid until the next change.
    std::vector<Item> Items() const;

private:
    // The records as one string.
    std::string_view Records() const;

    // The length of the records (a size_t), then records of:
    // field length (1 byte), field, value length (a base-128 number),
    // value, the kind of origin (1 byte) and, unless it is that of the
    // record before, core file and number (base-128 numbers). One block on
    // the heap, none without values: an entry of every file of a large
    // import holds one.
    std::unique_ptr<char[]> Packed;
};

} // namespace korvel
