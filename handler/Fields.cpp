// SPDX-License-Identifier: Apache-2.0
// Field access: the vocabulary of field names (canonical form, value store,
// chunk), reading, setting and removing values, and the history that tells
// whether a field changed since the file was read.
#include "handler/Riff_Document.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "util/File.h"
#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

namespace {

// Names that keep their lower-case form although some have four letters,
// beside the bext names (Bext_Fields); every other four-letter name is an
// INFO code and goes upper case.
constexpr std::array<std::string_view, 11> Lower_Case_Names = {
    "filename", "xmp", "axml", "ixml", "md5stored", "md5generated", "tdat", "rn_a", "rn_o", "tc_a", "tc_o"};

// Names with a store of their own (or, for "history", with none although
// the name is not an INFO code), by lower-case name.
struct Named_Field {
    std::string_view Name;
    std::unique_ptr<Value_Store> Field_Values::*Store; // null: no store
    uint32_t Chunk_Id;
    uint32_t Sub_Id;
};

constexpr Named_Field Named_Fields[] = {
    {"xmp", &Field_Values::Xmp, Four_CC("_PMX"), 0},
    {"axml", &Field_Values::Axml, Four_CC("aXML"), 0},
    {"ixml", &Field_Values::Ixml, Four_CC("iXML"), 0},
    {"md5stored", &Field_Values::Md5_Stored, Four_CC("MD5 "), 0},
    {"md5generated", &Field_Values::Md5_Generated, Four_CC("MD5 "), 0},
    {"tdat", &Field_Values::Tdat, Four_CC("Tdat"), 0},
    {"rn_a", &Field_Values::Tdat, Four_CC("Tdat"), Four_CC("rn_A")},
    {"rn_o", &Field_Values::Tdat, Four_CC("Tdat"), Four_CC("rn_O")},
    {"tc_a", &Field_Values::Tdat, Four_CC("Tdat"), Four_CC("tc_A")},
    {"tc_o", &Field_Values::Tdat, Four_CC("Tdat"), Four_CC("tc_O")},
    {"history", nullptr, 0, 0},
};

constexpr size_t Info_Code_Length = 4;

const Named_Field* Find_Named_Field(const std::string& lower)
{
    for (const Named_Field& field : Named_Fields)
        if (field.Name == lower) return &field;
    return nullptr;
}

// Names that Set accepts without storing anything.
constexpr std::array<std::string_view, 4> Ignored_Names = {"filename", "version", "errors", "information"};

bool Is_Ignored_Canonical(const std::string& canonical)
{
    return std::find(Ignored_Names.begin(), Ignored_Names.end(), canonical) != Ignored_Names.end();
}

} // namespace

bool Riff_Document::Is_Ignored_Field(const std::string& name) { return Is_Ignored_Canonical(Field_Canonical(name)); }

namespace {

// The XML documents are too long for a change line.
bool Is_Xml_Field(const std::string& name)
{
    return name == "xmp" || name == "axml" || name == "ixml";
}

// Only the INFO codes of the vocabulary are compared and saved; any other
// code would be stored in memory, logged as a change and then never written.
std::string Saved_Info_Fields()
{
    std::string list;
    for (const char* field : Info_Fields) list += std::string(list.empty() ? "" : " ") + field;
    for (const char* field : Info_Other_Fields) list += std::string(" ") + field;
    return list;
}

const std::string File_Scheme = "file://";
const std::string No_Change = "NOCHANGE";

// The values of `names` in order, as CSV cells joined by ","; a missing
// entry counts as empty.
template <size_t N>
std::string Joined_Values(const Value_Store& store, const std::array<const char*, N>& names, bool lower)
{
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        const std::string name = lower ? To_Lower(names[i]) : std::string(names[i]);
        if (i) text += ',';
        text += Csv_Cell(Value_Of(store, name));
    }
    return text;
}

// The whole file as raw bytes, cut at the first NUL; false when it cannot
// be opened or read to its end.
bool Load_File_Value(const std::string& path, std::string& value)
{
    File file;
    if (!file.Open(path, File::Mode::Read)) return false;
    const uint64_t size = file.Size();
    if (size == Unknown) return false;
    try {
        std::string bytes(size_t(size), '\0');
        if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
        value = bytes.substr(0, bytes.find('\0'));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

std::string Normalized_Line_Ends(const std::string& text)
{
    std::string value = Replace_All(text, "\r\n", "\n");
    value = Replace_All(std::move(value), "\n\r", "\n");
    value = Replace_All(std::move(value), "\r", "\n");
    return Replace_All(std::move(value), "\n", "\r\n");
}

namespace {

// The canonical form of a name given in lower case.
std::string Canonical_Of_Lower(std::string lower)
{
    if (lower == "history") lower = "codinghistory";
    if (Is_Bext_Field(lower)
        || std::find(Lower_Case_Names.begin(), Lower_Case_Names.end(), lower) != Lower_Case_Names.end())
        return lower;
    if (lower.size() == Info_Code_Length) return To_Upper(lower);
    return lower;
}

} // namespace

std::string Riff_Document::Field_Canonical(const std::string& name) { return Canonical_Of_Lower(To_Lower(name)); }

Riff_Document::Field_Key Riff_Document::Resolve_Field(const std::string& name)
{
    const std::string lower = To_Lower(name);
    Field_Key key;
    key.Canonical = Canonical_Of_Lower(lower);
    if (const Named_Field* field = Find_Named_Field(lower)) {
        key.Store = field->Store;
        key.Chunk_Id = field->Chunk_Id;
        key.Sub_Id = field->Sub_Id;
    } else if (lower.size() == Info_Code_Length) {
        const std::string code = To_Upper(lower);
        key.Store = &Field_Values::Info;
        key.Chunk_Id = Four_CC("INFO");
        key.Sub_Id = (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16)
                     | (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
    }
    return key;
}

bool Riff_Document::Is_Stored_Field(const std::string& name)
{
    const std::string lower = To_Lower(name);
    if (const Named_Field* field = Find_Named_Field(lower)) return field->Store != nullptr;
    return Is_Info_Code(To_Upper(lower));
}

std::unique_ptr<Value_Store>* Riff_Document::Store_Of(const Field_Key& key)
{
    if (!Chunks || !key.Store) return nullptr;
    return &(Values.*key.Store);
}

const std::unique_ptr<Value_Store>* Riff_Document::Store_Of(const Field_Key& key) const
{
    if (!Chunks || !key.Store) return nullptr;
    return &(Values.*key.Store);
}

std::unique_ptr<Value_Store>* Riff_Document::Field_Store(const std::string& name)
{
    return Store_Of(Resolve_Field(name));
}

uint32_t Riff_Document::Field_ChunkId(const std::string& name) { return Resolve_Field(name).Chunk_Id; }

uint32_t Riff_Document::Field_SubId(const std::string& name) { return Resolve_Field(name).Sub_Id; }

const std::vector<Riff_Document::Field_Key>& Riff_Document::Saved_Fields()
{
    // Resolved once for the run: every save and every question whether the
    // file changed walks all of them.
    static const std::vector<Field_Key> keys = [] {
        std::vector<Field_Key> all;
        const auto add = [&all](const auto& names) {
            for (const char* name : names) all.push_back(Resolve_Field(name));
        };
        add(Chunk_Fields);
        add(Tdat_Fields);
        add(Info_Fields);
        add(Info_Other_Fields);
        return all;
    }();
    return keys;
}

std::vector<const Riff_Document::Field_Key*> Riff_Document::Fields_To_Save() const
{
    std::vector<const Field_Key*> changed;
    for (const Field_Key& key : Saved_Fields()) {
        const std::unique_ptr<Value_Store>* const slot = Store_Of(key);
        // A field of a file read whole keeps the value the file holds until
        // it is set: only those with a history need the comparison.
        if (IsParsed && (!slot || !*slot || (*slot)->History.find(key.Canonical) == (*slot)->History.end()))
            continue;
        if (!Store_IsFileValue(key.Canonical, Store_Get(key.Canonical, slot), slot)) changed.push_back(&key);
    }
    return changed;
}

std::string Riff_Document::Get(const std::string& name) const
{
    if (name == "FrameRate") return Vid_FrameRate;
    const Field_Key key = Resolve_Field(name);
    return Store_Get(key.Canonical, Store_Of(key));
}

std::string Riff_Document::Store_Get(const std::string& canonical, const std::unique_ptr<Value_Store>* slot) const
{
    if (canonical == "errors") return Error_Lines;
    if (canonical == "information") return Information_Lines;
    if (!(IsParsed || Read_Partly()) || !slot || !*slot) return {};
    const Value_Store& store = **slot;
    if (canonical == "tdat") return Joined_Values(store, Tdat_Fields, true);
    if (canonical == "INFO") return Joined_Values(store, Info_Fields, false);
    return Value_Of(store, canonical);
}

bool Riff_Document::Is_File_Reference(const std::string& value)
{
    return value.size() > File_Scheme.size() && Starts_With(value, File_Scheme);
}

bool Riff_Document::Set(const std::string& name, const std::string& value_in, Set_Options options)
{
    if (!Chunks) {
        Say(Severity::Error, "(No file name): Internal error");
        return false;
    }
    const Field_Key key = Resolve_Field(name);
    const std::string& q = key.Canonical;
    if (Is_Ignored_Canonical(q) || value_in == No_Change) return true;

    std::string value = Normalized_Line_Ends(value_in);
    std::string reference; // "=file://..." when the value came from a file
    if (Is_File_Reference(value)) {
        // The value names a file: messages name it, not the internal form.
        reference = " file " + value.substr(File_Scheme.size());
        std::string loaded;
        if (!Load_File_Value(value.substr(File_Scheme.size()), loaded)) {
            Say_Of_File(Severity::Error, "Malformed input (" + q + reference + ", File does not exist)");
            return false;
        }
        value = loaded;
    }
    // Every saved value becomes one chunk body of its own length (an IDIT
    // date adds two bytes, but is only 24 long), and the reader refuses to
    // load bodies above this limit: a longer value would give a file that
    // could not be opened again, not even to remove the value.
    if (value.size() > Load_Body_Limit) {
        Say_Of_File(Severity::Error,
                    "Malformed input (" + q + reference + ", more than " + Format_Unsigned(Load_Body_Limit) + " bytes)");
        return false;
    }

    // The value the file holds now changes nothing and is not checked: an
    // export read back by an import gives every value as it is, also one
    // that another writer stored against a rule (ffmpeg's "HH:MM:SS:FF" in
    // ISMP).
    std::unique_ptr<Value_Store>* const slot = Store_Of(key);
    if (slot && Holds_Value(*slot, q, value)) return true;
    // A value the file held before can always be put back, even when it
    // breaks a rule; validation has reported the rule anyway.
    if (!Validate(q, value, options) && !Store_IsFileValue(q, value, slot)) return false;
    if (slot == &Values.Info && !Is_Info_Code(q)) {
        Say_Of_File(Severity::Error,
                    q + " is refused: it is not one of the INFO fields that are saved (" + Saved_Info_Fields() + ")");
        return false;
    }
    return Store_Set(q, value, slot);
}

bool Riff_Document::Store_Set(const std::string& name, const std::string& value, std::unique_ptr<Value_Store>* slot)
{
    if (!IsParsed || !slot) return false;
    std::unique_ptr<Value_Store>& store = *slot;
    if (Holds_Value(store, name, value)) return true;
    const std::string current = Value_Of(store, name);

    if (Settings.Reject_Overwrite && store && !current.empty()) {
        Say_Of_File(Severity::Error, "overwriting is not authorized (" + name + ")");
        return false;
    }

    std::string new_display;
    if (value.empty())
        new_display = "(removed)";
    else if (Is_Xml_Field(name))
        new_display = "(XML data)";
    else
        new_display = Replace_All(Replace_All(value, "\r", " "), "\n", " ");
    std::string old_display;
    if (current.empty())
        old_display = "(empty)";
    else if (Is_Xml_Field(name))
        old_display = "(XML data)";
    else
        old_display = current;
    Say_Of_File(Severity::Information, name + ", " + old_display + " --> " + new_display);

    if (!store) store = std::make_unique<Value_Store>();
    std::vector<std::string>& history = store->History[name];
    if (std::find(history.begin(), history.end(), current) == history.end()) history.push_back(current);
    store->Values[name] = value;
    return true;
}

bool Riff_Document::Remove(const std::string& name)
{
    if (!Chunks) {
        Say(Severity::Error, "(No file name): Internal error");
        return false;
    }
    if (To_Lower(name) != "core") return Store_Set(name, std::string(), Field_Store(name));

    bool all = true;
    for (const char* field : Tdat_Fields) all = Store_Set(Field_Canonical(field), std::string(), Field_Store(field)) && all;
    for (const char* field : Info_Fields) all = Store_Set(Field_Canonical(field), std::string(), Field_Store(field)) && all;
    for (const char* field : Info_Other_Fields)
        all = Store_Set(Field_Canonical(field), std::string(), Field_Store(field)) && all;
    return all;
}

bool Riff_Document::Is_Changed(const std::string& name) const
{
    const Field_Key key = Resolve_Field(name);
    return Store_Is_Changed(key.Canonical, Store_Of(key));
}

bool Riff_Document::Any_Value_Set() const
{
    if (!Chunks) return false;
    for (const auto store : All_Stores)
        if (Values.*store && !(Values.*store)->History.empty()) return true;
    return false;
}

bool Riff_Document::Store_Is_Changed(const std::string& name, const std::unique_ptr<Value_Store>* slot) const
{
    if (!IsParsed || !slot || !*slot) return false;
    const Value_Store& store = **slot;
    const auto history = store.History.find(name);
    if (history == store.History.end() || history->second.empty()) return false;
    return Value_Of(store, name) != history->second.front();
}

bool Riff_Document::IsFileValue(const std::string& name, const std::string& value) const
{
    const Field_Key key = Resolve_Field(name);
    return Store_IsFileValue(key.Canonical, value, Store_Of(key));
}

bool Riff_Document::Store_IsFileValue(const std::string& name, const std::string& value,
                                      const std::unique_ptr<Value_Store>* slot) const
{
    if (!IsParsed || !slot || !*slot) return value.empty();
    const Value_Store& store = **slot;
    const auto history = store.History.find(name);
    if (history == store.History.end() || history->second.empty()) return value == Value_Of(store, name);
    return value == history->second.front();
}

} // namespace korvel
