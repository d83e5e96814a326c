// Core files in XML, laid out like the per-file core XML report: a File
// element per AVI file, its Core element holding one element per field.
#include <cstring>
#include <string>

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

} // namespace

void Import_Core_Xml(Core& core, std::string& bytes, uint32_t file, Import_Result& result)
{
    // The bytes already read are parsed rather than the path loaded again:
    // the file is read once, through the file object, and cannot change
    // between the checks before and the parse.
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
         element = element->NextSiblingElement("File")) {
        const Value_Origin origin{file, ++file_number, true};
        // Without a name there is no AVI file to give the values to.
        const char* name = element->Attribute("name");
        const tinyxml2::XMLElement* values = element->FirstChildElement("Core");
        if (!name || !values) continue;
        for (const tinyxml2::XMLElement* field = values->FirstChildElement(); field;
             field = field->NextSiblingElement()) {
            const std::string tag = field->Name() ? field->Name() : "";
            const std::string value = Element_Value(*field);
            // The writer leaves empty values out, so an element without
            // content says nothing about its field: the file keeps what it
            // holds.
            if (tag.empty() || value.empty()) continue;
            core.In_Core_Store(name, tag == Translated_Element ? Translated_Field : tag, value, origin);
        }
    }
}

} // namespace korvel
