// SPDX-License-Identifier: Apache-2.0
// The values of one family of metadata fields, with the history that tells
// whether a field changed since the file was read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

struct Value_Store {
    std::map<std::string, std::string> Values;
    // The first entry of a list is the value the field had before its first
    // change since the file was read; no entry until the first change.
    std::map<std::string, std::vector<std::string>> History;
};

// The values of one file, by family: a family without a store has no chunk
// in the file.
struct Field_Values {
    std::unique_ptr<Value_Store> Tdat;
    std::unique_ptr<Value_Store> Info;
    std::unique_ptr<Value_Store> Xmp;
    std::unique_ptr<Value_Store> Axml;
    std::unique_ptr<Value_Store> Ixml;
    std::unique_ptr<Value_Store> Md5_Stored;
    std::unique_ptr<Value_Store> Md5_Generated;
};

// Every family's store, for what walks them all.
constexpr std::unique_ptr<Value_Store> Field_Values::*All_Stores[] = {
    &Field_Values::Tdat, &Field_Values::Info, &Field_Values::Xmp, &Field_Values::Axml,
    &Field_Values::Ixml, &Field_Values::Md5_Stored, &Field_Values::Md5_Generated};

// The value of `key`; empty when the store has no entry for it, or when
// there is no store at all (the family's chunk is absent).
inline std::string Value_Of(const Value_Store& store, const std::string& key)
{
    const auto found = store.Values.find(key);
    return found == store.Values.end() ? std::string() : found->second;
}
inline std::string Value_Of(const std::unique_ptr<Value_Store>& store, const std::string& key)
{
    return store ? Value_Of(*store, key) : std::string();
}
// Whether setting `key` to `value` changes nothing: the same value, or an
// empty value for a family the file does not have.
inline bool Holds_Value(const std::unique_ptr<Value_Store>& store, const std::string& key, const std::string& value)
{
    return store ? Value_Of(*store, key) == value : value.empty();
}

} // namespace korvel
