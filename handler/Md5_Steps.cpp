// SPDX-License-Identifier: Apache-2.0
// The MD5 digests of the audio and video data: the reader feeds one context
// per stream while it walks the movie data; here the contexts become the
// "md5generated" text (of any algorithm, despite the name), that text is
// compared with the digests stored in the "MD5 " chunk or with those of a
// list of stream digests, and it is stored in the chunk on request.
#include "handler/Riff_Document.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "handler/Stream_Digests.h"
#include "util/Text.h"

namespace korvel {

namespace {

const std::string Generated_Key = "md5generated";
const std::string Stored_Key = "md5stored";

const std::string No_Chunk = "MD5, no existing MD5 chunk";
const std::string Verified = ", verified";
const std::string Failed = ", failed verification";
const std::string Not_Listed = ", not verified: the list has no digests of this file";

const std::string Stale = "MD5, not embedded: the stored MD5 does not match the data";
const std::string Stale_Remedy = "; --md5-embed-overwrite replaces it";

// The "MD5 " chunk holds 16 bytes for every stream: a stream without data is
// stored as zeros (and a missing entry reads as zeros), so an all-zero stored
// entry matches an empty computed one. Every other entry must be equal; the
// numbers of the streams whose entries differ, in stream order.
std::vector<size_t> Mismatched_Streams(const std::string& stored, const std::string& generated)
{
    std::vector<size_t> streams;
    const std::vector<std::string> s = Stream_Entries(stored), g = Stream_Entries(generated);
    for (size_t i = 0; i < std::max(s.size(), g.size()); ++i) {
        const std::string a = i < s.size() ? s[i] : std::string();
        const std::string b = i < g.size() ? g[i] : std::string();
        if (a == b) continue;
        if (b.empty() && a.find_first_not_of('0') == std::string::npos) continue;
        streams.push_back(i);
    }
    return streams;
}

// " (stream 1)", " (streams 0, 2)": the numbers are those of the stream
// chunk ids ("01wb" is stream 1).
std::string Streams_Text(const std::vector<size_t>& streams)
{
    std::string text = streams.size() == 1 ? " (stream " : " (streams ";
    for (size_t i = 0; i < streams.size(); ++i) text += (i ? ", " : "") + std::to_string(streams[i]);
    return text + ")";
}

// Deletes the first line (with its line feed) that begins with `start`.
void Remove_First_Line(std::string& text, const std::string& start)
{
    size_t at = 0;
    while (at < text.size() && text.compare(at, start.size(), start) != 0) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return;
        at = end + 1;
    }
    if (at >= text.size()) return;
    const size_t end = text.find('\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

} // namespace

void Riff_Document::Md5_Generation()
{
    if (!Chunks) return;
    Riff_Global& global = Chunks->Global();
    if (!global.Settings.Md5_Generate) return;

    // A stream without any data byte has no context and gives an empty
    // entry. Every stream keeps its place in the text, a first one without
    // data included, so that the digests land in the right entries of the
    // "MD5 " chunk; a file without any data gives the empty text.
    std::string text;
    bool any_data = false;
    for (size_t i = 0; i < Avi_Of(global).Stream_Formats.size(); ++i) {
        const std::unique_ptr<Stream_Format>& format = Avi_Of(global).Stream_Formats[i];
        if (i > 0) text += Stream_Separator;
        if (format && format->Data_Digest) {
            text += Digest::Hex(format->Data_Digest->Final());
            any_data = true;
        }
    }
    if (!any_data) text.clear();
    Md5_Generated_Earlier = text;

    auto store = std::make_unique<Value_Store>();
    store->Values[Generated_Key] = text; // Digest::Hex writes lower case already
    Values.Md5_Generated = std::move(store);
}

void Riff_Document::Md5_Verification()
{
    if (!Chunks) return;
    const Riff_Global& global = Chunks->Global();
    if (!global.Settings.Md5_Verify) return;

    // Against a list of stream digests when there is one, else against the
    // "MD5 " chunk. The messages begin with the algorithm's name.
    const std::string algorithm = Names_Of(Settings.Hash).Upper;
    const std::string failed = algorithm + Failed, verified = algorithm + Verified;
    const std::string no_digest = Expected_Streams ? algorithm + Not_Listed : No_Chunk;

    // A handler reads its file again after a save and keeps its information
    // text across that read: one status line per text, the latest.
    Remove_First_Line(Error_Lines, failed);
    Remove_First_Line(Information_Lines, no_digest);
    Remove_First_Line(Information_Lines, verified);

    const std::map<uint32_t, std::string>* listed = nullptr;
    if (Expected_Streams) {
        const auto file = Expected_Streams->Files.find(File_Name());
        if (file != Expected_Streams->Files.end()) listed = &file->second;
    }
    const std::string stored = Value_Of(Values.Md5_Stored, Stored_Key);
    if (Expected_Streams ? !listed : stored.empty()) {
        Information(no_digest);
        if (Md5_Outcome != Md5_Result::Failed) Md5_Outcome = Md5_Result::No_Digest;
        return;
    }
    // The read-back after a save computes nothing: it checks the stored
    // digests against those computed at the first read, which still hold.
    const bool computed = Values.Md5_Generated != nullptr;
    const std::string generated = computed ? Value_Of(Values.Md5_Generated, Generated_Key)
                                           : Md5_Generated_Earlier;
    std::vector<size_t> mismatched;
    if (listed)
        mismatched = Stream_Differences(*listed, generated);
    else if (computed || !generated.empty())
        mismatched = Mismatched_Streams(stored, generated);
    if (!mismatched.empty()) {
        const std::string failure = failed + Streams_Text(mismatched);
        Say_Of_File(Severity::Error, failure);
        Error_Lines = failure + '\n';
        Md5_Outcome = Md5_Result::Failed;
        return;
    }
    Say_Of_File(Severity::Information, verified);
    Information_Lines = verified + '\n';
    if (Md5_Outcome != Md5_Result::Failed) Md5_Outcome = Md5_Result::Verified;
}

void Riff_Document::Md5_Embedding()
{
    if (!Chunks || !Settings.Md5_Embed) return;
    if (!Values.Md5_Generated) return;
    const std::string generated = Value_Of(Values.Md5_Generated, Generated_Key);
    if (generated.empty()) return;
    const std::string stored = Value_Of(Values.Md5_Stored, Stored_Key);
    // Zeros stored for a stream without data are the same digests.
    const std::vector<size_t> mismatched = stored.empty() ? std::vector<size_t>() : Mismatched_Streams(stored, generated);
    if (!stored.empty() && mismatched.empty()) return;
    // Digests that no longer match the data tell of damage; embedding would
    // hide it, so only an explicit overwrite replaces them.
    if (!Settings.Md5_Embed_Overwrite && !stored.empty()) {
        Error(Stale + Streams_Text(mismatched) + Stale_Remedy);
        return;
    }

    // Set does the rest: the digest rule, nothing for an equal value, the
    // refusal under "--reject-overwrite", the change line.
    Set("MD5Stored", generated, Set_Options());
}

} // namespace korvel
