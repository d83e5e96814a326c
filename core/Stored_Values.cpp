// SPDX-License-Identifier: Apache-2.0
#include "core/Stored_Values.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvel {

namespace {

// Packs the stored values of an AVI file into one block of length-prefixed records and reads them
// back by decoding it from the start. Items walks the records through Get_Item, handing the origin
// of each to the next; Get and Add search the list it returns. Set decodes all records, changes or
// inserts one item, encodes the whole list with Put_Item and then swaps in the new block. Decoded
// items are views into the block and last only as long as it does.
void Put_Number(std::string& out, uint64_t n)
{
    // Seven bits go into a byte, lowest first, and a set high bit says that more follow: 300
    // becomes 0xAC 0x02, and 0 still takes one byte.
    while (n >= 0x80) {
        out += char(uint8_t(n) | 0x80);
        n >>= 7;
    }
    out += char(n);
}

uint64_t Get_Number(std::string_view in, size_t& at)
{
    uint64_t n = 0;
    for (unsigned shift = 0; at < in.size(); shift += 7) {
        const uint8_t byte = uint8_t(in[at++]);
        n |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
    }
    return n;
}

// How a record's origin is told: a row, a File element, or the origin of the
// record before it (as for all the values of one row).
enum Origin_Kind : char {
    Row = 0,
    Element = 1,
    As_Before = 2
};

bool Same(const Value_Origin& a, const Value_Origin& b)
{
    return a.Core_File == b.Core_File && a.Number == b.Number && a.Element == b.Element;
}

// The record at `at`, which moves past it; `before` is the origin of the
// record before it.
Stored_Values::Item Get_Item(std::string_view packed, size_t& at, const Value_Origin& before)
{
    Stored_Values::Item item;
    const size_t field_size = uint8_t(packed[at++]);
    item.Field = packed.substr(at, field_size);
    at += field_size;
    const size_t value_size = size_t(Get_Number(packed, at));
    item.Value = packed.substr(at, value_size);
    at += value_size;
    const char kind = packed[at++];
    // Resolved while reading, so that the item carries its full origin and the next record can
    // refer to it in turn.
    if (kind == As_Before) {
        item.Origin = before;
    } else {
        item.Origin.Element = kind == Element;
        item.Origin.Core_File = uint32_t(Get_Number(packed, at));
        item.Origin.Number = uint32_t(Get_Number(packed, at));
    }
    return item;
}

void Put_Item(std::string& out, const Stored_Values::Item& item, const Value_Origin* before)
{
    // Field names are those of the reports' columns, a few bytes each.
    if (item.Field.size() > 0xFF) throw std::length_error("field name");
    out += char(item.Field.size());
    out.append(item.Field.data(), item.Field.size());
    Put_Number(out, item.Value.size());
    out.append(item.Value.data(), item.Value.size());
    // The first record has no predecessor and so spells out its origin; a record with the same
    // origin as its neighbour spends one byte on it.
    if (before && Same(*before, item.Origin)) {
        out += char(As_Before);
        return;
    }
    out += char(item.Origin.Element ? Element : Row);
    Put_Number(out, item.Origin.Core_File);
    Put_Number(out, item.Origin.Number);
}

} // namespace

void Stored_Values::Set(std::string_view field, std::string_view value, Value_Origin origin)
{
    std::vector<Item> items = Items();
    // Finds the field itself or the first greater name, so that inserting there keeps the order:
    // "b" goes between "a" and "c".
    auto place = std::lower_bound(items.begin(), items.end(), field,
                                  [](const Item& item, std::string_view name) { return item.Field < name; });
    if (place != items.end() && place->Field == field) {
        if (origin.Core_File == 0) origin = place->Origin;
        place->Value = value;
        place->Origin = origin;
    } else {
        items.insert(place, Item{field, value, origin});
    }
    // The items still point into the old records.
    std::string records;
    const std::string_view old = Records();
    records.reserve(old.size() + field.size() + value.size() + 8);
    const Value_Origin* before = nullptr;
    // All records are encoded anew, since a changed origin or a new item also decides whether the
    // record after it can use As_Before.
    for (const Item& item : items) {
        Put_Item(records, item, before);
        before = &item.Origin;
    }
    const size_t size = records.size();
    auto packed = std::make_unique<char[]>(sizeof size + size);
    std::memcpy(packed.get(), &size, sizeof size);
    std::memcpy(packed.get() + sizeof size, records.data(), size);
    // This frees the old block that the items point into, so it has to come after the copying; an
    // exception before it leaves the stored values as they were.
    Packed = std::move(packed);
}

std::string_view Stored_Values::Records() const
{
    if (!Packed) return {};
    size_t size = 0;
    std::memcpy(&size, Packed.get(), sizeof size);
    return std::string_view(Packed.get() + sizeof size, size);
}

void Stored_Values::Add(std::string_view field, std::string_view value)
{
    for (const Item& item : Items())
        if (item.Field == field) return;
    Set(field, value);
}

std::string Stored_Values::Get(std::string_view field) const
{
    for (const Item& item : Items())
        if (item.Field == field) return std::string(item.Value);
    return {};
}

std::vector<Stored_Values::Item> Stored_Values::Items() const
{
    std::vector<Item> items;
    const std::string_view records = Records();
    size_t at = 0;
    Value_Origin before;
    while (at < records.size()) {
        items.push_back(Get_Item(records, at, before));
        before = items.back().Origin;
    }
    return items;
}

} // namespace korvel
