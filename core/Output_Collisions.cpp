// The check that no file the run writes (a report file, a side file) is one
// of the files it reads (an AVI file of the batch, a core file imported, an
// XML file named for import):
// opening a report file truncates it, so an AVI file named as a report would
// be gone before it was read. Made before the first byte is written.
#include <map>

#include "core/Core.h"
#include "core/Side_Files.h"

namespace korvel {

bool Core::Outputs_Check()
{
    // Nothing written, nothing to check: a batch of many files is not
    // examined file by file for nothing.
    bool writes = !Out_Tech_File.empty() || !Out_Core_File.empty() || !Out_Json_File.empty()
                  || !Out_Manifest_File.empty() || !Out_Frames_File.empty();
    if (this->*Core_Xml_Side_File.Enabled) writes = true;
    for (const Side_File& side : Xml_Side_Files)
        if (this->*side.Enabled) writes = true;
    if (!writes) return true;

    // Identities, not names: "./a.avi", a link to it and a hard link are one file.
    std::map<std::string, std::string> inputs;
    for (const auto& file : Files) inputs.emplace(Identity_Key(file.first), file.first);
    for (const std::string& core_file : In_Core_Files) inputs.emplace(Identity_Key(core_file), core_file);
    // Read again for every AVI file, after the report files were opened.
    for (const std::string* xml_file : {&In_Xmp_File, &In_Axml_File, &In_Ixml_File})
        if (!xml_file->empty()) inputs.emplace(Identity_Key(*xml_file), *xml_file);

    bool clear = true;
    auto check = [&](const std::string& output, const std::string& option) {
        const auto input = inputs.find(Identity_Key(output));
        if (input == inputs.end()) return;
        Log_Error(option + ": " + output + " is the same file as " + input->second
                  + ", which is read; nothing is written");
        clear = false;
    };
    if (!Out_Tech_File.empty()) check(Out_Tech_File, "--out-Technical-file");
    if (!Out_Core_File.empty()) check(Out_Core_File, "--out-Core-CSV=file");
    if (!Out_Json_File.empty()) check(Out_Json_File, Json_File_Option);
    if (!Out_Manifest_File.empty()) check(Out_Manifest_File, Manifest_Option);
    if (!Out_Frames_File.empty()) check(Out_Frames_File, Frames_Option);
    for (const auto& file : Files) {
        if (this->*Core_Xml_Side_File.Enabled) check(file.first + Core_Xml_Side_File.Suffix, Core_Xml_Side_File.Option);
        for (const Side_File& side : Xml_Side_Files)
            if (this->*side.Enabled) check(file.first + side.Suffix, side.Option);
    }
    return clear;
}

} // namespace korvel
