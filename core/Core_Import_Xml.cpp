// SPDX-License-Identifier: Apache-2.0
// Core files in XML, laid out like the per-file core XML report: a File
// element per AVI file, its Core element holding one element per field.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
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

const char Document_Element[] = "conformance_point_document";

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
// elements of the document element are cut out of the text as it is read
// and each is parsed on its own; the rest, the skeleton, is parsed once at
// the end. The scan follows only what the core XML writer and tools like it
// write: the XML declaration, comments, processing instructions, CDATA
// sections and elements. Anything else (a document type declaration, say)
// leaves the whole document to the parser, as does a part that does not
// parse, so that only the whole document's parse ever rejects a file.
//
// The scanner looks at the text held; each step takes one thing (the
// markup before the document element, a piece of text, a comment, an
// element) or finds that the text held ends inside it, and is taken again
// from the same place once more is held.
class Xml_Scan {
public:
    static constexpr size_t Bad = std::string::npos; // not for this scan: the parser takes the document
    static constexpr size_t More = Bad - 1;          // the text held ends inside what is looked at

    // `whole`: the text held ends where the document ends.
    Xml_Scan(const std::string& text, bool whole) : Text(text), Whole(whole) {}
    // After the markup before the document element and its start tag.
    size_t Document_Start(size_t pos) const
    {
        for (;;) {
            pos = Text.find_first_not_of(" \t\r\n", pos);
            if (pos == None) return Missing();
            if (Text[pos] != '<') return Bad;
            const size_t markup = Skip_Markup(pos);
            if (markup >= More) return markup;
            if (markup == pos) break;
            if (At(pos, "<![CDATA[")) return Bad;
            pos = markup;
        }
        if (At(pos, "<!")) return Bad;
        const size_t name_end = Tag_Name_End(pos);
        if (name_end >= More) return name_end;
        if (Text.compare(pos + 1, name_end - pos - 1, Document_Element) != 0) return Bad;
        bool self_closing = false;
        pos = Tag_End(pos, self_closing);
        if (pos >= More) return pos;
        return self_closing ? Bad : pos;
    }
    // In the document element's content: the next '<' at or after `pos`.
    size_t Next_Markup(size_t pos) const
    {
        pos = Text.find('<', pos);
        return pos == None ? Missing() : Opener_Held(pos);
    }
    bool Is_End_Tag(size_t pos) const { return At(pos, "</"); }
    // After the comment, processing instruction, CDATA section or element at
    // `pos` (a '<' in the content); `is_file` tells whether it is a File
    // element.
    size_t Content_Item(size_t pos, bool& is_file) const
    {
        is_file = false;
        const size_t markup = Skip_Markup(pos);
        if (markup != pos) return markup;
        if (At(pos, "<!")) return Bad;
        const size_t end = Element_End(pos);
        if (end >= More) return end;
        const size_t name_end = Tag_Name_End(pos);
        is_file = Text.compare(pos + 1, name_end - pos - 1, "File") == 0;
        return end;
    }

private:
    static constexpr size_t None = std::string::npos;
    // The longest opener told apart at a '<': "<![CDATA[".
    static constexpr size_t Opener_Size = 9;
    const std::string& Text;
    const bool Whole;

    size_t Missing() const { return Whole ? Bad : More; }
    // `pos` itself when enough is held behind its '<' to tell what opens there.
    size_t Opener_Held(size_t pos) const { return Whole || Text.size() - pos >= Opener_Size ? pos : More; }
    bool At(size_t pos, const char* what) const { return Text.compare(pos, std::strlen(what), what) == 0; }
    // After the comment, processing instruction or CDATA section at `pos`;
    // `pos` itself when there is none there.
    size_t Skip_Markup(size_t pos) const
    {
        if (Opener_Held(pos) == More) return More;
        for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}, std::pair{"<?", "?>"}})
            if (At(pos, open)) {
                const size_t at = Text.find(close, pos + std::strlen(open));
                return at == None ? Missing() : at + std::strlen(close);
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
        return Missing();
    }
    // Where the name of the tag at `pos` ends.
    size_t Tag_Name_End(size_t pos) const
    {
        const size_t end = Text.find_first_of(" \t\r\n/>", pos + 1);
        return end == None ? Missing() : end;
    }
    // After the element whose start tag is at `pos`.
    size_t Element_End(size_t pos) const
    {
        for (size_t depth = 0;;) {
            const size_t markup = Skip_Markup(pos);
            if (markup >= More) return markup;
            if (markup != pos) {
                pos = markup;
            } else {
                if (At(pos, "<!")) return Bad;
                const bool end_tag = At(pos, "</");
                bool self_closing = false;
                pos = Tag_End(pos, self_closing);
                if (pos >= More) return pos;
                if (end_tag) {
                    if (depth == 0) return Bad;
                    --depth;
                } else if (!self_closing) {
                    ++depth;
                }
                if (depth == 0) return pos;
            }
            pos = Text.find('<', pos);
            if (pos == None) return Missing();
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

void Store_File(Imported_Files& files, const tinyxml2::XMLElement& element, const Value_Origin& origin,
                Unknown_Names& unknown)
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
        files.Store(name, tag == Translated_Element ? Translated_Field : tag, value, origin);
    }
}

// Each File element parsed on its own as the text comes, the rest kept as
// the skeleton: that and every part must parse, and each part must be one
// File element. False when the parser has to take the whole document.
bool Import_By_Parts(Imported_Files& files, Core_Text& text, uint32_t file, Unknown_Names& unknown)
{
    tinyxml2::XMLDocument document;
    std::string skeleton;
    uint32_t file_number = 0;
    bool in_document = false;
    // `pos`: where the next step begins in the text held; `from`: what is
    // held before it and not yet in the skeleton.
    size_t pos = 0, from = 0;
    bool whole = false;
    for (;;) {
        const std::string& held = text.Held();
        const Xml_Scan scan(held, whole);
        size_t next = Xml_Scan::More;
        if (!in_document) {
            next = scan.Document_Start(pos);
            in_document = next < Xml_Scan::More;
        } else {
            const size_t markup = scan.Next_Markup(pos);
            if (markup < Xml_Scan::More && scan.Is_End_Tag(markup)) break;
            bool is_file = false;
            next = markup < Xml_Scan::More ? scan.Content_Item(markup, is_file) : markup;
            if (is_file && next < Xml_Scan::More) {
                if (!Parses(document, held.data() + markup, next - markup)) return false;
                const tinyxml2::XMLElement* element = document.FirstChildElement("File");
                if (!element || element != document.LastChildElement()) return false;
                Store_File(files, *element, Value_Origin{file, ++file_number, true}, unknown);
                skeleton.append(held, from, markup - from);
                from = next;
            }
        }
        if (next == Xml_Scan::Bad) return false;
        if (next != Xml_Scan::More) {
            pos = next;
            continue;
        }
        // What was taken goes; the step is taken again with more text.
        skeleton.append(held, from, pos - from);
        text.Drop(pos);
        pos = from = 0;
        whole = !text.Read_More(held.size());
    }
    // From the document element's end tag on, the rest goes to the parser
    // whole.
    if (file_number == 0) return false;
    while (text.Read_More(0)) {
    }
    skeleton.append(text.Held(), from, std::string::npos);
    text.Drop(text.Held().size());
    return Parses(document, skeleton.data(), skeleton.size()) && document.FirstChildElement(Document_Element);
}

} // namespace

void Import_Core_Xml(Imported_Files& files, Core_Text& text, uint32_t file, Import_Result& result)
{
    // The bytes are parsed as read through the file object, not loaded again
    // by path: the file is read once, and cannot change between the checks
    // and the parse.
    // Elements are noted only with a value: the writer leaves empty ones out.
    Unknown_Names unknown;
    if (Import_By_Parts(files, text, file, unknown)) {
        result.Unknown_Columns = unknown.Joined();
        return;
    }
    // A document the scan does not follow is read again, whole.
    files.Files.clear();
    unknown = Unknown_Names();
    if (!text.Rewind()) return;
    try {
        while (text.Read_More(text.Held().size())) {
        }
    } catch (const std::bad_alloc&) {
        result.Too_Big = true;
        return;
    } catch (const std::length_error&) {
        result.Too_Big = true;
        return;
    }
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* top = nullptr;
    const tinyxml2::XMLError parsed = document.Parse(text.Held().data(), text.Held().size());
    // The parser keeps a copy of its own.
    std::string().swap(text.Held());
    if (parsed == tinyxml2::XML_SUCCESS) top = document.FirstChildElement(Document_Element);
    if (!top) {
        result.Valid = false;
        return;
    }
    uint32_t file_number = 0;
    for (const tinyxml2::XMLElement* element = top->FirstChildElement("File"); element;
         element = element->NextSiblingElement("File"))
        Store_File(files, *element, Value_Origin{file, ++file_number, true}, unknown);
    result.Unknown_Columns = unknown.Joined();
}

} // namespace korvel
