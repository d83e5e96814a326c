// How every file of a run is read, changed and saved. The batch holds the
// one set the command line gave, each file's handler a copy, and the handler
// hands it on to the chunk tree it opens.
#pragma once

namespace korvel {

struct File_Settings {
    bool Reject_Overwrite = false;    // a field that has a value keeps it
    bool Accept_NoPadding = false;    // chunks of odd size without a pad byte
    bool Append = false;              // new INFO and MD5 chunks go at the end of the file
    bool Md5_Generate = false;        // a digest of each stream's data while reading
    bool Md5_Verify = false;          // against the digests stored in the file
    bool Md5_Embed = false;           // the digests computed stored in the file
    bool Md5_Embed_Overwrite = false; // also over digests stored already
    bool Rollback = false;            // an interrupted save rolled back even with nothing else to save
};

} // namespace korvel
