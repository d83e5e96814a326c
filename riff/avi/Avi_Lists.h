// SPDX-License-Identifier: Apache-2.0
// The top-level RIFF lists ("AVI ", "AVIX"), the header list and its main
// and extended headers.
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

// Declares the nodes for the top-level lists and the headers below them. The lists override
// Create_Sub to choose the class of each sub-chunk, while the two header chunks are leaves that
// only parse a body. State that outlives a single call goes into the shared model, so these
// classes add no fields.
class Riff_AVI_ : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVIX : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__hdrl : public Riff_List {
public:
    using Riff_List::Riff_List;
    void Parse_Body() override;
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__hdrl_avih : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

class Riff_AVI__hdrl_odml : public Riff_List {
public:
    using Riff_List::Riff_List;
    // Nothing is checked for the list itself; a repeated extension is caught when its second
    // "dmlh" is parsed.
    void Parse_Body() override {}
    void Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index) override;
};

class Riff_AVI__hdrl_odml_dmlh : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
};

} // namespace korvel
