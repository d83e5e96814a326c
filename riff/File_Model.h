// SPDX-License-Identifier: Apache-2.0
// What the engine asks of a file format. The reader builds a tree of chunks;
// the format's model takes what the chunks tell of the file as a whole (its
// headers, its streams, the nodes of its indexes) and answers for it where
// the engine needs it: which lists a file consists of, whether a read came
// out whole, which bodies a save writes from the layout rather than as read,
// and whether a file read back stands for the one saved.
//
// The model lives in the Riff_Global of its tree, which the root holds as a
// member: the root's members go before its children, so the nodes a model
// names outlive it. The tree drops only fillers and metadata chunks, which
// no model names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace korvel {

class Riff_Base;

// Where a save's layout puts each chunk it keeps.
using New_Offset_Map = std::map<const Riff_Base*, uint64_t>;

// The bodies a save writes from the layout: the body as read, with what in
// it points at other chunks moved to where the layout put them.
class Body_Renderer {
public:
    virtual ~Body_Renderer() = default;
    // False when `node`'s body is written as read. Else `body` is what to
    // write for it. Throws, before anything is written, for a body that
    // cannot follow the move of what it points at.
    virtual bool Render(const Riff_Base& node, std::string& body) const = 0;
    // True when Render would give `node`'s body as read (or say it is
    // written as read), told without rendering it: an index of megabytes
    // is then neither copied nor compared. False when it cannot be told.
    virtual bool Renders_As_Read(const Riff_Base& node) const
    {
        (void)node;
        return false;
    }
    // Renders every such body once, so that a save that cannot follow a
    // move stops before it writes.
    virtual void Check_All() const = 0;
};

class File_Model {
public:
    virtual ~File_Model() = default;

    // The factory of the root: the lists a file consists of.
    virtual void Create_Root_Sub(Riff_Base* root, uint32_t id, std::unique_ptr<Riff_Base>& child) const = 0;
    // Throws when the reader reached the end of the file without the header
    // the format begins with.
    virtual void Check_Header_Seen() const = 0;
    // Throws what only the whole file shows, after a read to its end.
    virtual void Check_Whole_File() const = 0;

    virtual std::unique_ptr<Body_Renderer> Renderer(const New_Offset_Map& new_offsets) const = 0;
    // The file read back as this model holds what `was`'s file holds, its
    // movie data where `new_offsets` put it.
    virtual bool Reads_As_Saved(const File_Model& was, const New_Offset_Map& new_offsets) const = 0;
};

// The model of an empty file of the one format the program reads; defined
// by that format.
std::unique_ptr<File_Model> New_File_Model();

} // namespace korvel
