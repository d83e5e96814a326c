// SPDX-License-Identifier: Apache-2.0
// The MD5 verification results of a batch run: which runs only verify, the
// counts of each file's result and the summary line that ends a verify run.
#include "core/Core.h"

#include "util/Text.h"

namespace korvel {

bool Core::Md5_Verify_Only() const
{
    const Batch_Settings& config = Config();
    // The per-chunk digests verify as the stored MD5 digests do.
    if (!(config.Settings.Md5_Verify || !config.In_Frames_File.empty()) || config.Settings.Md5_Embed
        || !config.Field_Values.empty() || config.In_Core_Remove)
        return false;
    for (const Xml_Document_Use& use : config.Xml_Uses)
        if (use.Changes()) return false;
    // Values from a core import.
    for (const auto& file : Files)
        if (!file.second.Field_Values.Empty()) return false;
    return true;
}

void Core::Md5_Count(const File_Entry& entry)
{
    if (!Config().Settings.Md5_Verify || !entry.Handler) return;
    if (entry.Handler->Changed_While_Read) ++Md5_Changed_While_Read;
    if (entry.Handler->Held_By_Save) ++Md5_Held_By_Save;
    switch (entry.Handler->Md5_Outcome) {
    case Riff_Document::Md5_Result::Verified: ++Md5_Verified; break;
    case Riff_Document::Md5_Result::Failed: ++Md5_Failed; break;
    case Riff_Document::Md5_Result::No_Digest: ++Md5_Without_Digest; break;
    case Riff_Document::Md5_Result::Not_Run: break;
    }
}

// A file without a stored digest was not verified: counting it as a pass
// would let a collection without any digest "verify".
bool Core::Md5_All_Verified() const
{
    return !Config().Settings.Md5_Verify
           || (Md5_Failed == 0 && Md5_Without_Digest == 0 && Md5_Changed_While_Read == 0 && Md5_Held_By_Save == 0);
}

std::string Core::Md5_Summary() const
{
    // Named by the algorithm: another one than MD5 verifies against a list.
    const std::string algorithm = Names_Of(Config().Settings.Hash).Upper;
    return algorithm + " summary: " + Format_Unsigned(Md5_Verified) + " verified, " + Format_Unsigned(Md5_Failed)
           + " failed, " + Format_Unsigned(Md5_Without_Digest) + " without a stored " + algorithm
           + (Md5_Changed_While_Read ? ", " + Format_Unsigned(Md5_Changed_While_Read) + " changed while they were read"
                                     : std::string())
           + (Md5_Held_By_Save ? ", " + Format_Unsigned(Md5_Held_By_Save) + " not read while another process saved them"
                               : std::string())
           + "\n";
}

} // namespace korvel
