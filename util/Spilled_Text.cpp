// SPDX-License-Identifier: Apache-2.0
#include "util/Spilled_Text.h"

#include <sstream>

namespace korvel {

// Collects texts in one unnamed temporary file, created when the first non-empty text arrives, and
// reads them back from its start. Size bounds what is read back, and Refused, once set, turns away
// all later texts. The stream form of Write_To and Text both end in the sink form, which does the
// reading.
Spilled_Text::~Spilled_Text()
{
    if (Temporary) std::fclose(Temporary);
}

bool Spilled_Text::Take(std::string& text)
{
    if (Refused) return false;
    if (text.empty()) return true;
    if (!Temporary) {
        Temporary = std::tmpfile();
        if (!Temporary) {
            Refused = true;
            return false;
        }
        // Written in large parts anyway.
        std::setvbuf(Temporary, nullptr, _IONBF, 0);
    }
    // Only the bytes counted are read back: what a failed write left behind
    // in the file is not, and the caller still holds it.
    if (std::fseek(Temporary, 0, SEEK_END) != 0 || std::fwrite(text.data(), 1, text.size(), Temporary) != text.size()
        || std::fflush(Temporary) != 0) {
        Refused = true;
        return false;
    }
    // Counted only after write and flush succeeded, so a partly written text never becomes
    // readable.
    Size += text.size();
    text.clear();
    return true;
}

namespace {

class Stream_Sink : public Byte_Sink {
public:
    explicit Stream_Sink(std::ostream& out) : Out(out) {}
    void Take(const uint8_t* data, size_t size) override
    {
        Out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

private:
    std::ostream& Out;
};

} // namespace

bool Spilled_Text::Write_To(std::ostream& out)
{
    Stream_Sink sink(out);
    return Write_To(sink);
}

bool Spilled_Text::Write_To(Byte_Sink& out)
{
    // Temporary may still be null here, so this comes before the seek.
    if (Size == 0) return true;
    if (std::fseek(Temporary, 0, SEEK_SET) != 0) return false;
    std::string block(size_t(1) << 16, '\0');
    uint64_t left = Size;
    while (left > 0) {
        // With 150000 bytes left, the reads take 65536, 65536 and 18928.
        const size_t wanted = left < block.size() ? size_t(left) : block.size();
        const size_t got = std::fread(&block[0], 1, wanted, Temporary);
        // A short read still hands over the bytes it got before false is returned.
        out.Take(reinterpret_cast<const uint8_t*>(block.data()), got);
        if (got != wanted) return false;
        left -= got;
    }
    return true;
}

std::string Spilled_Text::Text()
{
    std::ostringstream out;
    Write_To(out);
    return out.str();
}

} // namespace korvel
