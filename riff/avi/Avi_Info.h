// SPDX-License-Identifier: Apache-2.0
// The INFO list and its text chunks.
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

class Riff_AVI__INFO : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__INFO_xxxx : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

} // namespace korvel
