// SPDX-License-Identifier: Apache-2.0
// The XML chunks ("_PMX", "aXML", "iXML"), the stored MD5 digests ("MD5 ")
// and the filler the writer creates ("JUNK").
#pragma once

#include "riff/Riff_Base.h"

namespace korvel {

class Riff_AVI___PMX : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

class Riff_AVI__aXML : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

class Riff_AVI__iXML : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

class Riff_AVI__MD5_ : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override;
    void Rebuild_Body(const Field_Values& values) override;
};

class Riff_AVI__JUNK : public Riff_Base {
public:
    using Riff_Base::Riff_Base;
    void Parse_Body() override {}
    void Read_Sub_Done() override {}
    void Rebuild_Body(const Field_Values& values) override { (void)values; }
};

} // namespace korvel
