// SPDX-License-Identifier: Apache-2.0
// How every file of a run is read, changed and saved. The batch holds the
// one set the command line gave, each file's handler a copy, and the handler
// hands it on to the chunk tree it opens.
#pragma once

#include "util/Digest.h"

namespace korvel {

struct File_Settings {
    bool Reject_Overwrite = false;    // a field that has a value keeps it
    bool Accept_NoPadding = false;    // chunks of odd size without a pad byte
    bool Append = false;              // new INFO and MD5 chunks go at the end of the file
    bool Md5_Generate = false;        // a digest of each stream's data while reading
    bool Md5_Verify = false;          // against the digests stored in the file
    bool Md5_Embed = false;           // the digests computed stored in the file
    bool Md5_Embed_Overwrite = false; // also over digests stored already
    // The algorithm of the digests computed: per stream (which the "MD5 "
    // chunk holds only as MD5), of the whole file and of each data chunk.
    Hash_Algorithm Hash = Hash_Algorithm::Md5;
    bool File_Digest = false;   // a digest of the whole file, in the same read
    bool Frame_Digests = false; // a digest of each data chunk

    // Whether the read walks every data chunk, and whether it goes through
    // every byte of the file.
    bool Walks_Data() const { return Md5_Generate || Frame_Digests; }
    bool Reads_Everything() const { return Walks_Data() || File_Digest; }
    bool Rollback = false; // an interrupted save rolled back even with nothing else to save
    // The trace text of the chunks read: a line a chunk, most of the work of
    // reading a small file when no report prints it.
    bool Trace = true;
};

} // namespace korvel
