// SPDX-License-Identifier: Apache-2.0
// The XML documents an AVI file may carry, each in a chunk of its own (XMP,
// aXML, iXML): how the options and side files name each, and what a run
// does with each. The chunk and the values of each are the handler's (its
// field table, by the field name).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

namespace korvel {

struct Xml_Document {
    const char* Field; // as Get and Set name it
    const char* Side_File_Ending;
    const char* Side_File_Option; // names the side file in messages
    const char* In_File_Option;   // imported into every file from the file named
    const char* In_Side_File_Option;
    const char* Remove_Option;
    const char* Out_Side_File_Option;
};

inline constexpr Xml_Document Xml_Documents[] = {
    {"xmp", ".XMP.xml", "--out-XMP-XML", "--in-xmp=", "--in-xmp-xml", "--in-xmp-remove", "--out-xmp-xml"},
    {"axml", ".aXML.xml", "--out-aXML-XML", "--in-axml=", "--in-axml-xml", "--in-axml-remove", "--out-axml-xml"},
    {"ixml", ".iXML.xml", "--out-iXML-XML", "--in-ixml=", "--in-ixml-xml", "--in-ixml-remove", "--out-ixml-xml"},
};
constexpr size_t Xml_Document_Count = std::size(Xml_Documents);

// What a run does with one of them; at most one of the changes is made, the
// first of these that is asked for.
struct Xml_Document_Use {
    std::string In_File;
    bool In_Side_File = false; // from each AVI file's own side file
    bool Remove = false;
    bool Out_Side_File = false;
    bool Changes() const { return !In_File.empty() || In_Side_File || Remove; }
};

// By the place of the document in Xml_Documents.
using Xml_Document_Uses = std::array<Xml_Document_Use, Xml_Document_Count>;

} // namespace korvel
