// SPDX-License-Identifier: Apache-2.0
// The Tdat list with its timecode ("tc_A", "tc_O") and reel ("rn_A", "rn_O") chunks.
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

// The bytes a Tdat text chunk is read as text with: digits, and for the
// timecode chunks also ':' and ';'. Any other byte makes the reader show the
// whole body as hexadecimal. `key` is the value store's key ("tc_a", "rn_o").
bool Tdat_Text_Is_Readable(const std::string& key, const std::string& value);

class Riff_AVI__Tdat : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

// The four chunk kinds differ only in their row of the table in Avi_Tdat.cpp.
class Riff_AVI__Tdat_tc_A : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};
class Riff_AVI__Tdat_tc_O : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};
class Riff_AVI__Tdat_rn_A : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};
class Riff_AVI__Tdat_rn_O : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

} // namespace korvel
