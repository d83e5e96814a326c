// SPDX-License-Identifier: Apache-2.0
#include "support/Power_Cut.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <sstream>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "save/Save_Journal.h"
#include "support/Riff_Builder.h"
#include "util/Md5.h"

namespace korvel::test {

namespace {

namespace fs = std::filesystem;

// Replays a record of file operations in memory to build the folder contents a power cut could
// leave, then writes such a state to disk. Crash_States filters the record with Of_Folder, cuts it
// at the flushes and, for each window, applies prefixes, subsets of pieces and half-done shifts to
// copies of the state reached at the last flush. Digest_Of drops the doubles. Names lead to nodes
// and nodes to bytes, so a rename or unlink leaves content alone. Lay_Out turns a state into real
// files and points the journals at the new nodes.
constexpr uint64_t Sector = 512;

// The slash is compared too, so /a/b does not take in /a/bc/x; the folder's own name does not
// count as inside it.
bool In_Folder(const std::string& name, const std::string& folder)
{
    return name.size() > folder.size() + 1 && name.compare(0, folder.size(), folder) == 0
           && name[folder.size()] == '/';
}

bool Is_Boundary(const Io_Event& e) { return e.Kind == "sync" || e.Kind == "syncdir"; }
bool Changes_Range(const Io_Event& e) { return e.Kind == "insert" || e.Kind == "collapse"; }

// The operations on the folder's files and names, flushes included.
std::vector<Io_Event> Of_Folder(const Folder_State& start, const std::vector<Io_Event>& events,
                                const std::string& folder)
{
    // Writes, sizes and flushes of a file are matched by node, since a file keeps its node when it
    // is renamed. The set starts with the files already there and grows with each open of a name
    // in the folder, which has to happen before the test below so that the open itself is kept.
    std::set<uint64_t> nodes;
    for (const auto& [name, node] : start.Names) nodes.insert(node);
    std::vector<Io_Event> kept;
    for (const Io_Event& e : events) {
        if (e.Kind == "open" && In_Folder(e.Name, folder)) nodes.insert(e.Node);
        const bool named = e.Kind == "rename" || e.Kind == "unlink" || e.Kind == "syncdir";
        // Operations on names are matched by name instead; a flush of the folder carries the
        // folder's own name.
        if (named ? (In_Folder(e.Name, folder) || e.Name == folder) : nodes.count(e.Node) != 0) kept.push_back(e);
    }
    return kept;
}

// A write past the end fills the gap with zeros, as a file system does.
void Put(std::string& content, uint64_t at, const std::string& bytes)
{
    if (content.size() < at + bytes.size()) content.resize(size_t(at + bytes.size()), '\0');
    content.replace(size_t(at), bytes.size(), bytes);
}

// Blocks inserted whose shift of the extents is not in the state: the
// writes behind them land one block lower, those inside them nowhere.
struct Lost_Shift {
    uint64_t Node, At, Size;
};

// Writes the bytes from `from` to `to` of the operation, moved back by the inserts that were lost.
// With a lost insert of 4096 bytes at 4096, a piece for 8192 lands at 4096, and one for 5000 is
// dropped because its block was never inserted.
void Put_Shifted(Folder_State& s, const Io_Event& e, uint64_t from, uint64_t to, const std::vector<Lost_Shift>& lost)
{
    uint64_t at = from;
    for (const Lost_Shift& shift : lost) {
        if (shift.Node != e.Node) continue;
        if (at >= shift.At + shift.Size)
            at -= shift.Size;
        else if (at >= shift.At)
            return;
    }
    Put(s.Content[e.Node], at, e.Data.substr(size_t(from - e.A), size_t(to - from)));
}

// An insert or collapse with its two parts kept or not.
void Change_Range(Folder_State& s, const Io_Event& e, bool shift, bool size, std::vector<Lost_Shift>& lost)
{
    std::string& content = s.Content[e.Node];
    const size_t old_size = content.size();
    const bool insert = e.Kind == "insert";
    if (shift && e.A <= content.size()) {
        if (insert)
            content.insert(size_t(e.A), size_t(e.B), '\0');
        else
            content.erase(size_t(e.A), size_t(std::min<uint64_t>(e.B, content.size() - e.A)));
    }
    // One part alone: the extents moved within the old size, or the size
    // changed over extents that stayed.
    if (shift && !size) content.resize(old_size, '\0');
    // Growth alone adds zeros at the end, and a cut alone takes bytes off the end, since nothing
    // in the middle has moved.
    if (size && !shift)
        content.resize(size_t(insert ? old_size + e.B : old_size - std::min<uint64_t>(e.B, old_size)), '\0');
    // Remembered for Put_Shifted: later writes were recorded with offsets that count on this
    // shift.
    if (insert && !shift) lost.push_back({e.Node, e.A, e.B});
}

// Carries out one operation in full. Flushes fall through without effect, as they change no
// content.
void Apply_Whole(Folder_State& s, const Io_Event& e)
{
    if (e.Kind == "open") {
        // A new file may have the node number of one removed before.
        if (e.A == 1) s.Content[e.Node].clear();
        if (e.A == 1 || !s.Names.count(e.Name)) s.Names[e.Name] = e.Node;
        // Makes an empty entry for a file that has none yet and leaves existing content as it is.
        s.Content[e.Node];
    } else if (e.Kind == "write" || e.Kind == "clone") {
        Put(s.Content[e.Node], e.A, e.Data);
    } else if (e.Kind == "size") {
        s.Content[e.Node].resize(size_t(e.A), '\0');
    } else if (Changes_Range(e)) {
        std::vector<Lost_Shift> lost;
        Change_Range(s, e, true, true, lost);
    } else if (e.Kind == "rename") {
        const auto from = s.Names.find(e.Name);
        // In a subset of pieces the operation that created this name may have been lost while its
        // rename was kept; there is then nothing to rename.
        if (from == s.Names.end()) return;
        const uint64_t node = from->second;
        s.Names.erase(from);
        // A file already under the new name loses that name, and its bytes stay under its old
        // node, out of reach of Digest_Of and Lay_Out.
        s.Names[e.Data] = node;
    } else if (e.Kind == "unlink") {
        // Only the name goes: a program may still write through a handle to the node.
        s.Names.erase(e.Name);
    }
}

// The insert or collapse `e` cut off by a power cut with the extents
// behind `point` moved and those in front of it not (XFS); false when no
// such state lies there.
bool Unfinished_Shift(Folder_State& s, const Io_Event& e, uint64_t point)
{
    const std::string& content = s.Content[e.Node];
    const uint64_t size = content.size();
    const std::string hole(size_t(e.B), '\0');
    if (e.Kind == "insert") {
        if (point <= e.A || point >= size) return false;
        // The size has already grown here. With 20480 bytes, an insert of 4096 and the point at
        // 16384, the first 16384 bytes stay, the hole follows, and the last block lies at 20480.
        s.Content[e.Node] = content.substr(0, size_t(point)) + hole + content.substr(size_t(point));
    } else {
        // For a collapse the point counts in offsets after the shift, so it has to lie below the
        // size that the file will have in the end.
        if (point <= e.A || e.B >= size || point >= size - e.B) return false;
        // The size is not cut yet: 20480 bytes with 4096 taken out at 4096 and the point at 8192
        // keep their length, with the block from 8192 moved to 4096, the hole at 8192 and the rest
        // from 12288 on unmoved.
        s.Content[e.Node] = content.substr(0, size_t(e.A)) + content.substr(size_t(e.A + e.B), size_t(point - e.A))
                            + hole + content.substr(size_t(point + e.B));
    }
    // The content shows plain zeros there; the entry makes Lay_Out punch a real hole.
    s.Holes[e.Node] = {point, e.B};
    return true;
}

// Where an unfinished shift of `e` may stop: in the middle of the extents
// that move, and before the last block.
std::vector<uint64_t> Shift_Points(const Folder_State& s, const Io_Event& e, uint64_t block)
{
    const auto content = s.Content.find(e.Node);
    if (content == s.Content.end() || block == 0) return {};
    const uint64_t size = content->second.size();
    // The end of the moving bytes in the offsets that Unfinished_Shift expects: before the shift
    // for an insert, after it for a collapse.
    const uint64_t moving_end = e.Kind == "insert" ? size : size - std::min<uint64_t>(e.B, size);
    if (moving_end <= e.A + 1) return {};
    // Both points are rounded down to a block. An insert at 4096 into 20480 bytes gives 16384 for
    // the last block and 12288 for the middle.
    const uint64_t last = (moving_end - 1) / block * block, middle = (e.A + moving_end) / 2 / block * block;
    return middle == last ? std::vector<uint64_t>{last} : std::vector<uint64_t>{middle, last};
}

// A piece of an operation that a power cut keeps or loses as a whole.
struct Piece {
    size_t Event;
    uint64_t From = 0, To = 0; // a write's sector
};

// Cuts the operations from `begin` up to `end` into pieces, in their order. Apply_Pieces walks the
// same list and has to be given the same `split`, or its pairs no longer line up.
std::vector<Piece> Pieces_Of(const std::vector<Io_Event>& events, size_t begin, size_t end, bool split)
{
    std::vector<Piece> pieces;
    for (size_t i = begin; i < end; ++i) {
        const Io_Event& e = events[i];
        if (e.Kind == "write") {
            for (uint64_t at = e.A; at < e.A + e.Data.size();) {
                // The cut falls on sector limits of the file, not of the write: 100 bytes at 1000
                // give the pieces 1000 to 1024 and 1024 to 1100.
                const uint64_t to = std::min<uint64_t>(e.A + e.Data.size(), (at / Sector + 1) * Sector);
                pieces.push_back({i, at, to});
                at = to;
            }
        } else {
            pieces.push_back({i, e.A, e.A + e.Data.size()});
            // The first piece of the pair stands for the shift, this second one for the change of
            // size.
            if (split && Changes_Range(e)) pieces.push_back({i});
        }
    }
    return pieces;
}

void Apply_Pieces(Folder_State& s, const std::vector<Io_Event>& events, const std::vector<Piece>& pieces,
                  const std::vector<bool>& keep, bool split)
{
    std::vector<Lost_Shift> lost;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Io_Event& e = events[pieces[i].Event];
        if (Changes_Range(e)) {
            bool shift = keep[i];
            bool size = split ? keep[i + 1] : keep[i];
            // XFS commits an insert's growth of the size before it shifts
            // the extents, so that no extent ever lies past the end, and a
            // collapse's shift before it cuts the size; its log replays
            // transactions in order, so the second half alone is no state.
            if (e.Kind == "insert" && shift) size = true;
            // Together with the line above, the four choices for a pair leave three states:
            // nothing done, the first transaction done, or both.
            if (e.Kind != "insert" && size) shift = true;
            Change_Range(s, e, shift, size, lost);
            // The size's piece was used up along with the shift's.
            if (split) ++i;
        } else if (!keep[i]) {
            continue;
        } else if (e.Kind == "write" || e.Kind == "clone") {
            Put_Shifted(s, e, pieces[i].From, pieces[i].To, lost);
        } else {
            Apply_Whole(s, e);
        }
    }
}

// What tells two states apart: the names and what each holds.
std::string Digest_Of(const Folder_State& s)
{
    Md5 md5;
    for (const auto& [name, node] : s.Names) {
        const auto content = s.Content.find(node);
        const std::string bytes = content == s.Content.end() ? std::string() : content->second;
        // The length in front of the bytes keeps one file's content from running into the next
        // name. Node numbers stay out, so states that differ only in them count as equal.
        const std::string head = name + '\0' + std::to_string(bytes.size()) + '\0';
        md5.Update(head.data(), head.size());
        md5.Update(bytes.data(), bytes.size());
        // A hole reads as zeros, so without this a state with a hole would equal one with written
        // zeros and be dropped.
        const auto hole = s.Holes.find(node);
        if (hole == s.Holes.end()) continue;
        const std::string where = "hole " + std::to_string(hole->second.first) + " " + std::to_string(hole->second.second);
        md5.Update(where.data(), where.size());
    }
    return Md5::Hex(md5.Final());
}

std::string Mask_Text(const std::vector<bool>& keep)
{
    std::string text;
    for (const bool k : keep) text += k ? '1' : '0';
    return text;
}

} // namespace

// Each entry is a text line of seven fields, followed directly by the raw bytes of the name and of
// the data, whose sizes are the last two fields. Names and data may therefore hold newlines. An
// entry cut short ends the reading, and those before it are kept.
std::vector<Io_Event> Read_Io_Record(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Io_Event> events;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Io_Event e;
        uint64_t c = 0, name_size = 0, data_size = 0;
        if (!(fields >> e.Kind >> e.Node >> e.A >> e.B >> c >> name_size >> data_size)) break;
        e.Name.resize(size_t(name_size));
        e.Data.resize(size_t(data_size));
        if (!in.read(&e.Name[0], std::streamsize(name_size)) || !in.read(&e.Data[0], std::streamsize(data_size)))
            break;
        events.push_back(std::move(e));
    }
    return events;
}

Folder_State Snapshot(const std::string& folder)
{
    Folder_State s;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // Subfolders are neither recorded nor entered.
        if (!entry.is_regular_file()) continue;
        struct stat info;
        if (::stat(entry.path().c_str(), &info) != 0) continue;
        s.Names[entry.path().string()] = uint64_t(info.st_ino);
        s.Content[uint64_t(info.st_ino)] = Read_All(entry.path().string());
    }
    return s;
}

Folder_State Final_State(const Folder_State& start, const std::vector<Io_Event>& events, const std::string& folder)
{
    Folder_State s = start;
    for (const Io_Event& e : Of_Folder(start, events, folder)) Apply_Whole(s, e);
    return s;
}

std::vector<Crash_State> Crash_States(const Folder_State& start, const std::vector<Io_Event>& all,
                                      const std::string& folder, const Power_Cut_Model& model)
{
    const std::vector<Io_Event> events = Of_Folder(start, all, folder);
    std::vector<Crash_State> states;
    std::set<std::string> seen;
    // The first state with a given digest keeps its label; later equals are dropped.
    auto add = [&](const std::string& label, Folder_State&& files) {
        if (seen.insert(Digest_Of(files)).second) states.push_back({label, std::move(files)});
    };
    Folder_State base = start;
    size_t window = 0;
    // The limit is inclusive so that a record ending in a flush still gets a last, empty window,
    // which yields the state after that flush. Five operations with a flush at index 2 give the
    // windows 0 to 2 and 3 to 5.
    for (size_t begin = 0; begin <= events.size(); ++window) {
        size_t end = begin;
        while (end < events.size() && !Is_Boundary(events[end])) ++end;
        const std::string name = "window " + std::to_string(window) + " (operations " + std::to_string(begin)
                                 + " to " + std::to_string(end) + ")";
        // Grows by one whole operation at a time and, once the window is through, becomes the base
        // of the next one.
        Folder_State prefix = base;
        add(name + ", none", Folder_State(prefix));
        for (size_t i = begin; i < end; ++i) {
            Apply_Whole(prefix, events[i]);
            add(name + ", the first " + std::to_string(i + 1 - begin), Folder_State(prefix));
        }
        const std::vector<Piece> pieces = Pieces_Of(events, begin, end, model.Split_Size_Changes);
        const size_t n = pieces.size();
        std::vector<std::vector<bool>> subsets;
        if (n <= Every_Subset_Pieces) {
            // Each bit of the mask decides on one piece, so six pieces give 64 subsets, from
            // nothing kept to all kept.
            for (uint64_t mask = 0; mask < (uint64_t(1) << n); ++mask) {
                std::vector<bool> keep(n);
                for (size_t i = 0; i < n; ++i) keep[i] = (mask >> i) & 1;
                subsets.push_back(keep);
            }
        } else {
            // Seeded by the window alone, so a failing label names the same state at the next run.
            std::mt19937 random(unsigned(window + 1));
            for (size_t k = 0; k < Sampled_Subsets; ++k) {
                std::vector<bool> keep(n);
                for (size_t i = 0; i < n; ++i) keep[i] = (random() & 1) != 0;
                subsets.push_back(keep);
            }
            for (size_t k = 1; k <= Sector_Prefixes; ++k) {
                std::vector<bool> keep(n, false);
                // For 34 pieces the counts are 2, 4 and so on up to 32. The full count is missing
                // here because the whole prefixes above cover it.
                std::fill(keep.begin(), keep.begin() + ptrdiff_t(n * k / (Sector_Prefixes + 1)), true);
                subsets.push_back(keep);
            }
        }
        for (const std::vector<bool>& keep : subsets) {
            Folder_State s = base;
            Apply_Pieces(s, events, pieces, keep, model.Split_Size_Changes);
            add(name + ", pieces " + (n <= 64 ? Mask_Text(keep) : std::to_string(std::count(keep.begin(), keep.end(), true)) + " of " + std::to_string(n) + " kept"), std::move(s));
        }
        if (model.Split_Size_Changes) {
            Folder_State s = base;
            for (size_t i = begin; i < end; ++i) {
                if (Changes_Range(events[i])) {
                    // `s` holds the operations before this one in full, so the points are worked
                    // out from the size the file had when the shift began.
                    for (const uint64_t point : Shift_Points(s, events[i], model.Block)) {
                        Folder_State cut = s;
                        if (Unfinished_Shift(cut, events[i], point))
                            add(name + ", operation " + std::to_string(i) + " cut off with the extents behind "
                                    + std::to_string(point) + " moved",
                                std::move(cut));
                    }
                }
                Apply_Whole(s, events[i]);
            }
        }
        base = std::move(prefix);
        // Steps over the flush itself; it changes nothing and belongs to no window.
        begin = end + 1;
    }
    return states;
}

// The seek confirms the hole: a file system that does not report holes gives the end of the file
// instead of `at`.
bool Punch_Hole(const std::string& path, uint64_t at, uint64_t n)
{
    const int handle = ::open(path.c_str(), O_WRONLY);
    if (handle < 0) return false;
    const bool punched = ::fallocate(handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(at), off_t(n)) == 0
                         && ::lseek(handle, off_t(at), SEEK_HOLE) == off_t(at);
    ::close(handle);
    return punched;
}

// The names in the state are full paths and are written as they stand, so `folder` has to be the
// one the state was taken from.
void Lay_Out(const Folder_State& state, const std::string& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    // Keyed by the node in the record, with the data of the file now laid out for it.
    std::map<uint64_t, struct stat> laid;
    std::vector<std::pair<std::string, uint64_t>> journals;
    for (const auto& [name, node] : state.Names) {
        const auto content = state.Content.find(node);
        const std::string bytes = content == state.Content.end() ? std::string() : content->second;
        const bool journal = name.size() > std::string(Journal_Suffix).size()
                             && name.compare(name.size() - std::string(Journal_Suffix).size(), std::string::npos,
                                             Journal_Suffix)
                                    == 0;
        Write_All(name, bytes);
        const auto hole = state.Holes.find(node);
        if (hole != state.Holes.end() && !Punch_Hole(name, hole->second.first, hole->second.second))
            throw std::runtime_error("no hole can be punched into " + name);
        fs::permissions(name, journal ? fs::perms(0600) : fs::perms(0644));
        if (journal) journals.push_back({name, node});
        struct stat info;
        if (::stat(name.c_str(), &info) == 0) laid[node] = info;
    }
    // A second pass, because a journal may come before its file in the order of names, and the
    // file's new node is known only once it is written.
    for (const auto& [name, node] : journals) {
        Journal_Content content;
        // A torn journal is one of the states under test and stays as it was cut.
        if (Decode_Journal(Read_All(name), content) != Journal_Decoded::Whole) continue;
        const auto file = laid.find(content.Node);
        // The file that the journal names is not in this state, so the journal keeps its old node.
        if (file == laid.end()) continue;
        // The laid-out file is on the file system the save ran on: only
        // its node is new.
        content.Node = uint64_t(file->second.st_ino);
        Write_All(name, Encode_Journal(content));
    }
}

} // namespace korvel::test
