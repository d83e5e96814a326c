// The name endings of the files that korvel itself writes next to an AVI
// file: the per-file reports and documents, and the temporary file of a
// save. A folder scan leaves such files out.
#pragma once

#include <string>

namespace korvel {

constexpr const char* Core_Xml_Ending = ".Core.xml";
constexpr const char* Xmp_Xml_Ending = ".XMP.xml";
constexpr const char* Axml_Xml_Ending = ".aXML.xml";
constexpr const char* Ixml_Xml_Ending = ".iXML.xml";

// True for a name that ends like one of korvel's side files.
bool Is_Side_File_Name(const std::string& name);

} // namespace korvel
