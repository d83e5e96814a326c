// SPDX-License-Identifier: Apache-2.0
#include "core/Side_Files.h"

#include "save/Save_Journal.h"
#include "save/Save_Target.h"
#include "util/Text.h"

namespace korvel {

// Tests the name's ending against the core XML and journal endings, then the side file ending of
// each XML document, then the temporary suffix; one match is enough.
bool Is_Side_File_Name(const std::string& name)
{
    for (const char* ending : {Core_Xml_Ending, Journal_Suffix})
        if (Ends_With(name, ending)) return true;
    for (const Xml_Document& xml : Xml_Documents)
        if (Ends_With(name, xml.Side_File_Ending)) return true;
    return Ends_With(name, Temporary_Suffix);
}

} // namespace korvel
