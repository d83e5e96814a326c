// SPDX-License-Identifier: Apache-2.0
// The stream list "strl": stream header, stream format and super index.
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

// Every stream header needs its stream format, in the same stream list.
inline constexpr char Strl_Coherency[] = "Coherency problem during strl parsing";

class Riff_AVI__hdrl_strl : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override {}
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__hdrl_strl_strh : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

class Riff_AVI__hdrl_strl_strf : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

class Riff_AVI__hdrl_strl_indx : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

} // namespace korvel
