// SPDX-License-Identifier: Apache-2.0
// Cutting an in-place save into page-sized steps and finding an order of them
// in which the file reads at every moment.
#include "riff/Riff_Commit.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "riff/Read_Back.h"
#include "riff/Riff_Base.h"

namespace korvel {

namespace {

// A write that stays inside one page is copied into the file whole or not at
// all when the process dies; the steps never cross a boundary of this size.
constexpr uint64_t Page = 0x1000;
// Beyond these, the proof costs more than the full rewrite it avoids.
constexpr size_t Most_Pages = 1024;
constexpr size_t Most_Steps = 256;
constexpr size_t Most_Checks = 1024;
// Every check reads the whole tree again: the chunks all checks together may
// read. A file of many chunks gets few checks, and the work stays linear in
// its number of chunks.
constexpr uint64_t Most_Nodes_Read = 0x100000;
constexpr size_t Zero_Block = 0x10000;

struct Page_Bytes {
    std::string Old; // as in the file (zeros past its end)
    std::string New; // after the save
};

// The file as it reads with `steps` written, read from `input` (the file
// as it is) with the steps laid over it: it must read without error and
// find the same streams and the same "movi" lists at the same places, so
// that the audio and video data are the same.
// The checks of one plan, and the chunks they read so far.
struct Proof {
    const Riff_Global& Shared;
    Byte_Source& Input;
    uint64_t Size;
    size_t Checks = 0;
    uint64_t Nodes_Read = 0;
    uint64_t Most_Per_Check = 0;

    // The plan gives up once the budget is spent.
    bool Within_Budget() const { return Checks <= Most_Checks && Nodes_Read <= Most_Nodes_Read; }
    // Each of `checks` more checks reads about as much as the largest so far.
    bool Affords(uint64_t checks) const { return Nodes_Read + Most_Per_Check * checks <= Most_Nodes_Read; }

    // The file as it reads with `steps` written, read from the file as it
    // is with the steps laid over it: it must read without error and find
    // the same streams and the same "movi" lists at the same places, so
    // that the audio and video data are the same.
    bool Reads_Unharmed(std::vector<Patch> steps)
    {
        ++Checks;
        Patched_View view(Input, std::move(steps), Size);
        uint64_t nodes = 0;
        const std::unique_ptr<Riff> image = Read_Image(Shared, view, Size, &nodes);
        Nodes_Read += nodes;
        Most_Per_Check = std::max(Most_Per_Check, nodes);
        return image && Keeps_Movie_Data(Shared, image->Global());
    }
};

// The pages the save changes, with their bytes before and after.
bool Changed_Pages(Byte_Source& input, const std::vector<Patch>& writes, uint64_t old_end, uint64_t end,
                   std::map<uint64_t, Page_Bytes>& pages)
{
    const uint64_t extent = std::max(old_end, end);
    auto touch = [&](uint64_t from, uint64_t to) {
        for (uint64_t page = from / Page * Page; page < to; page += Page) {
            if (pages.count(page)) continue;
            if (pages.size() >= Most_Pages) return false;
            pages[page];
        }
        return true;
    };
    for (const Patch& write : writes)
        if (!write.Bytes.empty() && !touch(write.Position, write.Position + write.Bytes.size())) return false;
    // A shrinking file keeps its old tail until it is cut: zeros there read
    // as a region without header, the tail's old bytes would not.
    if (end < old_end && !touch(end, old_end)) return false;

    for (auto& [at, bytes] : pages) {
        const uint64_t size = std::min(Page, extent - at);
        bytes.Old.assign(size_t(size), '\0');
        if (at < old_end) {
            const size_t real = size_t(std::min(size, old_end - at));
            if (!input.Seek(at) || input.Read(&bytes.Old[0], real) != real) return false;
        }
        bytes.New = bytes.Old;
    }
    for (const Patch& write : writes) {
        const uint64_t write_end = write.Position + write.Bytes.size();
        for (auto it = pages.lower_bound(write.Position / Page * Page); it != pages.end() && it->first < write_end;
             ++it) {
            std::string& now = it->second.New;
            const uint64_t from = std::max(write.Position, it->first);
            const uint64_t to = std::min<uint64_t>(write_end, it->first + now.size());
            if (from < to)
                now.replace(size_t(from - it->first), size_t(to - from),
                            write.Bytes, size_t(from - write.Position), size_t(to - from));
        }
    }
    if (end < old_end) {
        for (auto it = pages.lower_bound(end / Page * Page); it != pages.end(); ++it) {
            std::string& now = it->second.New;
            const uint64_t from = std::max(end, it->first);
            if (from - it->first < now.size()) std::fill(now.begin() + ptrdiff_t(from - it->first), now.end(), '\0');
        }
    }
    return true;
}

} // namespace

bool Order_Patches(const Riff_Global& shared, Byte_Source& file, const std::vector<Patch>& writes, uint64_t end,
                   Patch_Order& plan)
{
    const uint64_t old_end = shared.File_Size;
    if (old_end == Unknown) return false;
    // A file of odd size only reads with a missing padding byte accepted; a
    // region of zeros larger than the reader loads cannot stand for the
    // growth or the old tail of the file.
    if ((old_end & 1) || (end & 1)) return false;
    if (std::max(old_end, end) - std::min(old_end, end) > Load_Body_Limit) return false;

    // Every candidate order reads the file again: what it reads of the file
    // itself is read once.
    Cached_Source input(file);
    std::map<uint64_t, Page_Bytes> pages;
    if (!Changed_Pages(input, writes, old_end, end, pages)) return false;
    std::vector<Patch> steps;
    for (const auto& [at, bytes] : pages) {
        size_t first = 0, last = bytes.New.size();
        while (first < last && bytes.New[first] == bytes.Old[first]) ++first;
        while (last > first && bytes.New[last - 1] == bytes.Old[last - 1]) --last;
        if (first < last) steps.push_back({at + first, bytes.New.substr(first, last - first)});
    }
    if (steps.size() > Most_Steps) return false;

    // The zeros of a growing file come first: with them alone it must read.
    Proof proof{shared, input, std::max(old_end, end)};
    if (end > old_end && !proof.Reads_Unharmed({})) return false;
    // Greedy, trying the last remaining step first: the steps further on in
    // the file tend to be the ones that the earlier size fields announce.
    std::vector<Patch> done;
    while (!steps.empty()) {
        // The last step of a file that is not cut afterwards gives the new
        // file itself, which the writer proves before the first write.
        if (steps.size() == 1 && end >= old_end) {
            done.push_back(std::move(steps.front()));
            break;
        }
        bool found = false;
        for (size_t i = steps.size(); i-- > 0;) {
            // Each remaining step but the last needs one check at least.
            if (!proof.Affords(steps.size() - 1)) return false;
            std::vector<Patch> candidate = done;
            candidate.push_back(steps[i]);
            const bool unharmed = proof.Reads_Unharmed(std::move(candidate));
            if (!proof.Within_Budget()) return false;
            if (!unharmed) continue;
            done.push_back(std::move(steps[i]));
            steps.erase(steps.begin() + ptrdiff_t(i));
            found = true;
            break;
        }
        if (!found) return false;
    }
    plan.Old_End = old_end;
    plan.End = end;
    plan.Steps = std::move(done);
    return true;
}

bool Apply_Patches(File& output, const Patch_Order& plan, bool& untouched)
{
    untouched = true;
    if (plan.End > plan.Old_End) {
        const std::string zeros(Zero_Block, '\0');
        if (!output.Seek(plan.Old_End)) return false;
        for (uint64_t left = plan.End - plan.Old_End; left;) {
            const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
            if (output.Write(zeros.data(), n) != n) return false;
            left -= n;
        }
        // In order, the zeros reach the disk before the steps that point
        // into them; a journal stands for every size in between.
        if (plan.Ordered && !output.Sync()) return false;
    }
    for (size_t i = 0; i < plan.Steps.size(); ++i) {
        const Patch& step = plan.Steps[i];
        untouched = false;
        if (!output.Seek(step.Position) || output.Write(step.Bytes.data(), step.Bytes.size()) != step.Bytes.size())
            return false;
        // The zeros of a growing file are flushed already: from here on the
        // size is that of the new file.
        if (plan.Ordered && i + 1 < plan.Steps.size() && !output.Sync_Data()) return false;
    }
    if (plan.End < plan.Old_End) return output.Seek(plan.End) && output.Set_End() && output.Sync();
    return output.Sync_Data();
}

} // namespace korvel
