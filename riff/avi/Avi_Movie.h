// SPDX-License-Identifier: Apache-2.0
// The movie data ("movi"), its data chunks and the two kinds of index.
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

class Riff_AVI__movi : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Read_Sub_Done() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__movi_xxxx : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

// A "rec " list groups the data chunks of one moment (older capture tools
// write one per frame); its data chunks count like those of "movi" itself.
class Riff_AVI__movi_rec_ : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override {}
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__movi___ix : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

class Riff_AVI__idx1 : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

} // namespace korvel
