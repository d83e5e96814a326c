// PLACEHOLDER until MD5 generation, verification and embedding are built.
#include "handler/Riff_Document.h"

namespace korvel {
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
void Riff_Document::Md5_Generation() {}
void Riff_Document::Md5_Verification() {}
void Riff_Document::Md5_Embedding() {}
} // namespace korvel
