// SPDX-License-Identifier: Apache-2.0
// The bodies of the three kinds of index as a save writes them: the body as
// read, with every offset in it moved to where the layout put what it points
// at. They are rendered while the tree is written, from the bytes as read
// and the old and new positions of the chunks, so no body is ever patched in
// memory: laying the tree out again, or writing it twice, renders the same.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Model.h"

namespace korvel {

class Index_Renderer : public Body_Renderer {
public:
    // `new_offsets`: where the layout puts each chunk it keeps.
    Index_Renderer(const Avi_Model& model, const New_Offset_Map& new_offsets);

    // False when `node` is no index.
    bool Render(const Riff_Base& node, std::string& body) const override;
    bool Renders_As_Read(const Riff_Base& node) const override;
    // In the order legacy, super, standard.
    void Check_All() const override;

private:
    void Render_Idx1(Byte_Span body) const;
    void Render_Indx(Byte_Span body) const;
    void Render_Ix(Byte_Span body) const;

    // Unknown for a chunk the layout does not place.
    uint64_t New_Offset(const Riff_Base& node) const;
    // How far the layout moves a chunk (wrapping like the 64-bit positions).
    uint64_t Shift_Of(const Riff_Base& node) const { return New_Offset(node) - node.Chunk.File_Offset; }

    const Avi_Model& Model;
    const New_Offset_Map& New_Offsets;
    std::set<const Riff_Base*> Indx, Ix;
    // Old position of a standard index chunk -> its new position (the first
    // chunk read at that position).
    std::map<uint64_t, uint64_t> Ix_Moves;
    // No "movi" list and no standard index moves or changes: every offset
    // of every index stays.
    bool Nothing_Moves = true;
};

} // namespace korvel
