// The view with zeros inserted; the same on every system.
#include "util/Inserted_View.h"

#include <algorithm>
#include <cstring>

#include "util/File.h"

namespace korvel {

// Presents the base with a run of zeros spliced in, without storing them: Read splits a request at
// the edges of the run and seeks Base anew for each piece, so Base's own position moves. When the
// base's size is unknown, `at` lies past its end or the sum would overflow, View_Size stays
// Unknown and both Seek and Read refuse.
Inserted_View::Inserted_View(Byte_Source& base, uint64_t at, uint64_t size)
    : Base(base), At(at), Inserted(size), View_Size(Unknown)
{
    const uint64_t base_size = base.Size();
    if (base_size != Unknown && at <= base_size && base_size <= Unknown - size) View_Size = base_size + size;
}

bool Inserted_View::Seek(uint64_t position)
{
    // The end itself is a valid position; a Read there returns 0.
    if (View_Size == Unknown || position > View_Size) return false;
    Position_Now = position;
    return true;
}

size_t Inserted_View::Read(void* buffer, size_t n)
{
    if (View_Size == Unknown) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n && Position_Now < View_Size) {
        const uint64_t left = n - done;
        size_t piece;
        if (Position_Now < At) {
            piece = size_t(std::min(left, At - Position_Now));
            if (!Base.Seek(Position_Now) || Base.Read(out + done, piece) != piece) return done;
        } else if (Position_Now < At + Inserted) {
            piece = size_t(std::min(left, At + Inserted - Position_Now));
            std::memset(out + done, 0, piece);
        } else {
            piece = size_t(std::min(left, View_Size - Position_Now));
            // With At 100 and Inserted 50, view position 160 is base position 110.
            const size_t got = Base.Seek(Position_Now - Inserted) ? Base.Read(out + done, piece) : 0;
            done += got;
            Position_Now += got;
            if (got != piece) return done;
            continue;
        }
        done += piece;
        Position_Now += piece;
    }
    return done;
}

} // namespace korvel
