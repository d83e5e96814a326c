// SPDX-License-Identifier: Apache-2.0
// Core files in XML, laid out like the per-file core XML report: a File
// element per AVI file, its Core element holding one element per field.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml2.h>

#include "core/Core_Import.h"

namespace korvel {

namespace {

// Element names cannot hold spaces or parentheses, so the core XML writer
// spells this column differently.
const char Translated_Element[] = "TimeReference_translated";
const char Translated_Field[] = "TimeReference (translated)";

// The byte of a <byte hex="HH"/> element; nothing when the attribute is not
// two hexadecimal digits.
std::string Xml_Byte(const tinyxml2::XMLElement& element)
{
    const char* hex = element.Attribute(Xml_Byte_Attribute);
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (!hex || std::strlen(hex) != 2 || digit(hex[0]) < 0 || digit(hex[1]) < 0) return {};
    return std::string(1, char(digit(hex[0]) * 16 + digit(hex[1])));
}

// The content of a field element: text nodes as tinyxml2 decodes them, and a
// "br" element for every line break that the writer turned into "<br />".
// A "byte" element stands for a byte that XML can not hold. Comments and
// any other element add nothing.
std::string Element_Value(const tinyxml2::XMLElement& element)
{
    std::string value;
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLText* text = node->ToText()) {
            if (const char* chars = text->Value()) value += chars;
        } else if (const tinyxml2::XMLElement* child = node->ToElement()) {
            const std::string name = child->Name() ? child->Name() : "";
            if (name == "br") value += "\r\n";
            if (name == Xml_Byte_Element) value += Xml_Byte(*child);
        }
    }
    return value;
}

// A DOM of the whole document costs many times the file's size, so the File
// elements of the document element are cut out of the text and each is
// parsed on its own; the rest, the skeleton, is parsed once. The scan
// follows only what the core XML writer and tools like it write: the XML
// declaration, comments, processing instructions, CDATA sections and
// elements. Anything else (a document type declaration, say) leaves the
// whole document to the parser, as does a part that does not parse, so that
// only the whole document's parse ever rejects a file.
class Xml_Parts {
public:
    explicit Xml_Parts(const std::string& text) : Text(text) { Usable = Scan(); }
    bool Usable = false;
    std::vector<std::pair<size_t, size_t>> Files; // where each File element begins and ends
    std::string Skeleton() const
    {
        std::string skeleton;
        size_t from = 0;
        for (const auto& [begin, end] : Files) {
            skeleton.append(Text, from, begin - from);
            from = end;
        }
        skeleton.append(Text, from, std::string::npos);
        return skeleton;
    }

private:
    static constexpr size_t None = std::string::npos;
    const std::string& Text;

    bool At(size_t pos, const char* what) const { return Text.compare(pos, std::strlen(what), what) == 0; }
    // After the comment, processing instruction or CDATA section at `pos`;
    // `pos` itself when there is none there, None when it is not closed.
    size_t Skip_Markup(size_t pos) const
    {
        for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}, std::pair{"<?", "?>"}})
            if (At(pos, open)) {
                const size_t at = Text.find(close, pos + std::strlen(open));
                return at == None ? None : at + std::strlen(close);
            }
        return pos;
    }
    // After the tag at `pos`; quoted attribute values may hold '>'.
    size_t Tag_End(size_t pos, bool& self_closing) const
    {
        for (char quote = 0; pos < Text.size(); ++pos) {
            const char c = Text[pos];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                self_closing = Text[pos - 1] == '/';
                return pos + 1;
            }
        }
        return None;
    }
    std::string Tag_Name(size_t pos) const
    {
        const size_t end = Text.find_first_of(" \t\r\n/>", pos + 1);
        return end == None ? std::string() : Text.substr(pos + 1, end - pos - 1);
    }
    // After the element whose start tag is at `pos`.
    size_t Element_End(size_t pos) const
    {
        for (size_t depth = 0;;) {
            if (pos >= Text.size() || Text[pos] != '<') return None;
            const size_t markup = Skip_Markup(pos);
            if (markup == None) return None;
            if (markup != pos) {
                pos = markup;
            } else {
                if (At(pos, "<!")) return None;
                const bool end_tag = At(pos, "</");
                bool self_closing = false;
                pos = Tag_End(pos, self_closing);
                if (pos == None) return None;
                if (end_tag) {
                    if (depth == 0) return None;
                    --depth;
                } else if (!self_closing) {
                    ++depth;
                }
                if (depth == 0) return pos;
            }
            pos = Text.find('<', pos);
        }
    }
    bool Scan()
    {
        // Before the document element: the declaration, comments, spaces.
        size_t pos = 0;
        for (;;) {
            pos = Text.find_first_not_of(" \t\r\n", pos);
            if (pos == None || Text[pos] != '<') return false;
            const size_t markup = Skip_Markup(pos);
            if (markup == None || At(pos, "<![CDATA[")) return false;
            if (markup == pos) break;
            pos = markup;
        }
        if (At(pos, "<!") || Tag_Name(pos) != "conformance_point_document") return false;
        bool self_closing = false;
        pos = Tag_End(pos, self_closing);
        if (pos == None || self_closing) return false;
        // Its content, up to its end tag: the rest goes to the parser whole.
        for (;;) {
            pos = Text.find('<', pos);
            if (pos == None) return false;
            if (At(pos, "</")) return !Files.empty();
            const size_t markup = Skip_Markup(pos);
            if (markup == None) return false;
            if (markup != pos) {
                pos = markup;
                continue;
            }
            if (At(pos, "<!")) return false;
            const size_t end = Element_End(pos);
            if (end == None) return false;
            if (Tag_Name(pos) == "File") Files.emplace_back(pos, end);
            pos = end;
        }
    }
};

bool Parses(tinyxml2::XMLDocument& document, const char* text, size_t size)
{
    return document.Parse(text, size) == tinyxml2::XML_SUCCESS;
}

// The element names that name no field, in the order first met.
class Unknown_Names {
public:
    void Note(const std::string& name)
    {
        if (Riff_Document::Is_Stored_Field(name) || std::find(Names.begin(), Names.end(), name) != Names.end()) return;
        Names.push_back(name);
    }
    std::string Joined() const
    {
        std::string text;
        for (const std::string& name : Names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

private:
    std::vector<std::string> Names;
};

void Store_File(Core& core, const tinyxml2::XMLElement& element, const Value_Origin& origin, Unknown_Names& unknown)
{
    // Without a name there is no AVI file to give the values to.
    const char* name = element.Attribute("name");
    const tinyxml2::XMLElement* values = element.FirstChildElement("Core");
    if (!name || !values) return;
    for (const tinyxml2::XMLElement* field = values->FirstChildElement(); field; field = field->NextSiblingElement()) {
        const std::string tag = field->Name() ? field->Name() : "";
        const std::string value = Element_Value(*field);
        // The writer leaves empty values out, so an element without
        // content says nothing about its field: the file keeps what it
        // holds.
        if (tag.empty() || value.empty()) continue;
        unknown.Note(tag);
        core.In_Core_Store(name, tag == Translated_Element ? Translated_Field : tag, value, origin);
    }
}

// Each File element parsed on its own: the skeleton and every part must
// parse, and each part must be one File element.
bool Import_By_Parts(Core& core, const std::string& bytes, uint32_t file, Unknown_Names& unknown)
{
    const Xml_Parts parts(bytes);
    if (!parts.Usable) return false;
    tinyxml2::XMLDocument document;
    const std::string skeleton = parts.Skeleton();
    if (!Parses(document, skeleton.data(), skeleton.size()) || !document.FirstChildElement("conformance_point_document"))
        return false;
    const auto part = [&](const std::pair<size_t, size_t>& range) -> const tinyxml2::XMLElement* {
        if (!Parses(document, bytes.data() + range.first, range.second - range.first)) return nullptr;
        const tinyxml2::XMLElement* element = document.FirstChildElement("File");
        return element && element == document.LastChildElement() ? element : nullptr;
    };
    for (const auto& range : parts.Files)
        if (!part(range)) return false;
    uint32_t file_number = 0;
    for (const auto& range : parts.Files)
        Store_File(core, *part(range), Value_Origin{file, ++file_number, true}, unknown);
    return true;
}

} // namespace

void Import_Core_Xml(Core& core, std::string& bytes, uint32_t file, Import_Result& result)
{
    // The bytes already read are parsed rather than the path loaded again:
    // the file is read once, through the file object, and cannot change
    // between the checks before and the parse.
    // Elements are noted only with a value: the writer leaves empty ones out.
    Unknown_Names unknown;
    if (Import_By_Parts(core, bytes, file, unknown)) {
        result.Unknown_Columns = unknown.Joined();
        return;
    }
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* top = nullptr;
    const tinyxml2::XMLError parsed = document.Parse(bytes.data(), bytes.size());
    // The parser keeps a copy of its own.
    std::string().swap(bytes);
    if (parsed == tinyxml2::XML_SUCCESS) top = document.FirstChildElement("conformance_point_document");
    if (!top) {
        result.Valid = false;
        return;
    }
    uint32_t file_number = 0;
    for (const tinyxml2::XMLElement* element = top->FirstChildElement("File"); element;
         element = element->NextSiblingElement("File"))
        Store_File(core, *element, Value_Origin{file, ++file_number, true}, unknown);
    result.Unknown_Columns = unknown.Joined();
}

} // namespace korvel
