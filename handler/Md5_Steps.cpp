// The MD5 digests of the audio and video data: the reader feeds one context
// per stream while it walks the movie data; here the contexts become the
// "md5generated" text, that text is compared with the digests stored in the
// "MD5 " chunk, and it is stored there on request.
#include "handler/Riff_Document.h"

#include <memory>
#include <string>

namespace korvel {

namespace {

const std::string Stream_Separator = " / ";
const std::string Generated_Key = "md5generated";
const std::string Stored_Key = "md5stored";

const std::string No_Chunk = "MD5, no existing MD5 chunk";
const std::string Verified = "MD5, verified";
const std::string Failed = "MD5, failed verification";

// The value of `key` in a store that may not exist; empty when absent.
std::string Stored_Value(const std::unique_ptr<Value_Store>& store, const std::string& key)
{
    if (!store) return {};
    const auto found = store->Values.find(key);
    return found == store->Values.end() ? std::string() : found->second;
}

// Deletes the first occurrence of `line` (with its line feed) from `text`.
void Remove_First_Line(std::string& text, const std::string& line)
{
    const std::string whole = line + '\n';
    const size_t at = text.find(whole);
    if (at != std::string::npos) text.erase(at, whole.size());
}

} // namespace

void Riff_Document::Md5_Apply()
{
    if (!Chunks) return;
    Riff_Global& g = Chunks->Global();
    g.Accept_NoPadding = Accept_NoPadding;
    g.Append = Append;
    g.Md5_Generate = Md5_Generate;
    g.Md5_Verify = Md5_Verify;
    g.Md5_Embed_Overwrite = Md5_Embed_Overwrite;
}

void Riff_Document::Md5_Generation()
{
    if (!Chunks) return;
    Riff_Global& global = Chunks->Global();
    if (!global.Md5_Generate) return;

    // A stream without any data byte has no context and gives an empty
    // entry; the separator goes only between entries of a non-empty text,
    // so such a stream leaves no trace at the start of the text.
    std::string text;
    for (const std::unique_ptr<Stream_Format>& format : global.Stream_Formats) {
        std::string entry;
        if (format && format->Md5) entry = Md5::Hex(format->Md5->Final());
        if (!text.empty()) text += Stream_Separator;
        text += entry;
    }

    auto store = std::make_unique<Value_Store>();
    store->Values[Generated_Key] = text;   // Md5::Hex writes lower case already
    global.Md5_Generated_Values = std::move(store);
}

void Riff_Document::Md5_Verification()
{
    if (!Chunks) return;
    const Riff_Global& global = Chunks->Global();
    if (!global.Md5_Verify) return;

    // A handler reads its file again after a save and keeps its information
    // text across that read: one status line per text, the latest.
    Remove_First_Line(Errors_Text, Failed);
    Remove_First_Line(Information_Text, No_Chunk);
    Remove_First_Line(Information_Text, Verified);

    const std::string stored = Stored_Value(global.Md5_Stored_Values, Stored_Key);
    if (stored.empty()) {
        Information(No_Chunk);
        return;
    }
    // Without a computed digest (the read-back after a save) there is
    // nothing to contradict the stored one.
    if (global.Md5_Generated_Values && Stored_Value(global.Md5_Generated_Values, Generated_Key) != stored) {
        Errors_Stream << File_Name() << ": " << Failed << '\n';
        Errors_Text = Failed + '\n';
        return;
    }
    Information_Stream << File_Name() << ": " << Verified << '\n';
    Information_Text = Verified + '\n';
}

void Riff_Document::Md5_Embedding()
{
    if (!Chunks || !Md5_Embed) return;
    const Riff_Global& global = Chunks->Global();
    if (!global.Md5_Generated_Values) return;
    const std::string generated = Stored_Value(global.Md5_Generated_Values, Generated_Key);
    if (generated.empty()) return;
    if (!Md5_Embed_Overwrite && !Stored_Value(global.Md5_Stored_Values, Stored_Key).empty()) return;

    // Set does the rest: the digest rule, nothing for an equal value, the
    // refusal under "--reject-overwrite", the change line.
    Set("MD5Stored", generated, Set_Options());
}

} // namespace korvel
