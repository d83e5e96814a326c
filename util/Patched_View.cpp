// SPDX-License-Identifier: Apache-2.0
#include "util/Patched_View.h"

#include <algorithm>
#include <utility>

namespace korvel {

namespace {

// Bytes a cached block holds: large enough that a walk over many small
// chunks asks the base rarely, small enough that a block around an index
// chunk inside the movie data costs little.
constexpr uint64_t Cache_Block = 0x10000;

} // namespace

Patched_View::Patched_View(Byte_Source& base, std::vector<Patch> patches, uint64_t size)
    : Base(base), Patches(std::move(patches)), View_Size(size)
{
    std::sort(Patches.begin(), Patches.end(), [](const Patch& a, const Patch& b) { return a.Position < b.Position; });
}

bool Patched_View::Seek(uint64_t position)
{
    At = position;
    return true;
}

size_t Patched_View::Read(void* buffer, size_t n)
{
    if (At >= View_Size)
        return 0;
    n = size_t(std::min<uint64_t>(n, View_Size - At));
    auto* out = static_cast<uint8_t*>(buffer);
    // The base is read only between the patches: a proof reads the header
    // region of a save, most of which the patches hold, and no more of the
    // file than they leave. The base's own bytes where it has them, zeros
    // past its end.
    const uint64_t end = At + n;
    uint64_t done = At;
    auto base_up_to = [&](uint64_t to) {
        if (done >= to) return;
        const size_t count = size_t(to - done);
        uint8_t* into = out + (done - At);
        const size_t real = Base.Seek(done) ? Base.Read(into, count) : 0;
        std::fill(into + real, into + count, uint8_t(0));
        done = to;
    };
    // The first patch that may reach into [At, At + n): the last one that
    // starts at or before At, or the first one after it.
    auto it = std::upper_bound(Patches.begin(), Patches.end(), At,
                               [](uint64_t at, const Patch& p) { return at < p.Position; });
    if (it != Patches.begin())
        --it;
    for (; it != Patches.end() && it->Position < end; ++it) {
        const uint64_t from = std::max(done, it->Position);
        const uint64_t to = std::min<uint64_t>(end, it->Position + it->Bytes.size());
        if (from >= to) continue;
        base_up_to(from);
        std::copy_n(it->Bytes.data() + (from - it->Position), size_t(to - from), out + (from - At));
        done = to;
    }
    base_up_to(end);
    At = end;
    return n;
}

Inserted_View::Inserted_View(Byte_Source& base, uint64_t at, uint64_t n)
    : Base(base), At(at), Count(n), View_Size(base.Size() == ~uint64_t(0) ? ~uint64_t(0) : base.Size() + n)
{
}

bool Inserted_View::Seek(uint64_t position)
{
    Where = position;
    return true;
}

size_t Inserted_View::Read(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // Before the zeros, the zeros, then the base from `At` on: each part
    // read in turn, a short read of the base ending the whole read.
    if (Where < At && done < n) {
        const size_t count = size_t(std::min<uint64_t>(n - done, At - Where));
        const size_t got = Base.Seek(Where) ? Base.Read(out + done, count) : 0;
        done += got;
        Where += got;
        if (got < count) return done;
    }
    if (Where >= At && Where - At < Count && done < n) {
        const size_t count = size_t(std::min<uint64_t>(n - done, Count - (Where - At)));
        std::fill(out + done, out + done + count, uint8_t(0));
        done += count;
        Where += count;
    }
    if (Where >= At + Count && done < n) {
        const size_t got = Base.Seek(Where - Count) ? Base.Read(out + done, n - done) : 0;
        done += got;
        Where += got;
    }
    return done;
}

Collapsed_View::Collapsed_View(Byte_Source& base, uint64_t at, uint64_t n, uint64_t size)
    : Base(base), At(at), Count(n), View_Size(size)
{
}

bool Collapsed_View::Seek(uint64_t position)
{
    Where = position;
    return true;
}

size_t Collapsed_View::Read(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    if (Where >= View_Size) return 0;
    n = size_t(std::min<uint64_t>(n, View_Size - Where));
    size_t done = 0;
    // Before the block from the base as it is, after it from past the block.
    if (Where < At) {
        const size_t count = size_t(std::min<uint64_t>(n, At - Where));
        const size_t got = Base.Seek(Where) ? Base.Read(out, count) : 0;
        done += got;
        Where += got;
        if (got < count) return done;
    }
    if (done < n) {
        const size_t got = Base.Seek(Where + Count) ? Base.Read(out + done, n - done) : 0;
        done += got;
        Where += got;
    }
    return done;
}

bool Cached_Source::Seek(uint64_t position)
{
    At = position;
    return true;
}

const std::string* Cached_Source::Block(uint64_t index)
{
    const auto it = Blocks.find(index);
    if (it != Blocks.end())
        return &it->second;
    const uint64_t start = index * Cache_Block;
    if (Base_Size == ~uint64_t(0) || start >= Base_Size)
        return nullptr;
    std::string bytes(size_t(std::min(Cache_Block, Base_Size - start)), '\0');
    if (!Base.Seek(start) || Base.Read(&bytes[0], bytes.size()) != bytes.size())
        return nullptr;
    return &Blocks.emplace(index, std::move(bytes)).first->second;
}

size_t Cached_Source::Read(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const std::string* block = Block(At / Cache_Block);
        if (!block)
            break;
        const size_t from = size_t(At % Cache_Block);
        if (from >= block->size())
            break;
        const size_t count = std::min(n - done, block->size() - from);
        std::copy_n(block->data() + from, count, out + done);
        done += count;
        At += count;
    }
    return done;
}

} // namespace korvel
