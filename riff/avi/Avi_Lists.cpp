// SPDX-License-Identifier: Apache-2.0
// The top-level "AVI " and "AVIX" lists, the header list "hdrl" with its main
// header "avih" and the OpenDML extension "odml"/"dmlh".
#include "riff/avi/Avi_Lists.h"

#include "riff/avi/Avi_Info.h"
#include "riff/avi/Avi_Meta.h"
#include "riff/avi/Avi_Model.h"
#include "riff/avi/Avi_Movie.h"
#include "riff/avi/Avi_Streams.h"
#include "riff/avi/Avi_Tdat.h"
#include "riff/avi/Body_Fields.h"

namespace korvel {

namespace {

// Builds the upper levels of the AVI tree and checks their order. Each list looks up a sub-chunk's
// id in its own table to create the matching node, and each node's Parse_Body records what it
// found in the model shared by the whole tree. Those records and flags are how repeated or
// misplaced chunks are noticed, so parsing has to follow file order: the main header before its
// extension, and the movie data before any "AVIX" list.
const Sub_Class Avi_Subs[] = {
    {Four_CC("hdrl"), Make_Sub<Riff_AVI__hdrl>},
    {Four_CC("movi"), Make_Sub<Riff_AVI__movi>},
    {Four_CC("idx1"), Make_Sub<Riff_AVI__idx1>},
    {Four_CC("INFO"), Make_Sub<Riff_AVI__INFO>},
    {Four_CC("Tdat"), Make_Sub<Riff_AVI__Tdat>},
    {Four_CC("_PMX"), Make_Sub<Riff_AVI___PMX>},
    {Four_CC("aXML"), Make_Sub<Riff_AVI__aXML>},
    {Four_CC("iXML"), Make_Sub<Riff_AVI__iXML>},
    {Four_CC("MD5 "), Make_Sub<Riff_AVI__MD5_>},
};

const Sub_Class Avix_Subs[] = {
    {Four_CC("movi"), Make_Sub<Riff_AVI__movi>},
};

const Sub_Class Hdrl_Subs[] = {
    {Four_CC("avih"), Make_Sub<Riff_AVI__hdrl_avih>},
    {Four_CC("odml"), Make_Sub<Riff_AVI__hdrl_odml>},
    {Four_CC("strl"), Make_Sub<Riff_AVI__hdrl_strl>},
};

const Sub_Class Odml_Subs[] = {
    {Four_CC("dmlh"), Make_Sub<Riff_AVI__hdrl_odml_dmlh>},
};

// Standard index chunks ("ix00", "00ix") may also sit directly in the "AVI " list.
bool Is_Index_Id(uint32_t id)
{
    return Id_Prefix(id) == Two_CC("ix") || Id_Suffix(id) == Two_CC("ix");
}

const Body_Field<Avih_Record> Avih_Fields[] = {
    Field_U32LE<Avih_Record>(0, &Avih_Record::MicroSec_Per_Frame),
    Field_U32LE<Avih_Record>(16, &Avih_Record::Total_Frames),
};

// Fills the same record as the main header but only its frame count. If "avih" gave 1000 frames
// and "dmlh" gives 2500, the model ends with 2500 and keeps the frame duration from "avih".
const Body_Field<Avih_Record> Dmlh_Fields[] = {
    Field_U32LE<Avih_Record>(0, &Avih_Record::Total_Frames),
};

} // namespace

void Riff_AVI_::Parse_Body()
{
    Avi_Model& model = Avi_Of(*Shared);
    if (model.Avi_Info)
        throw exception_invalid_file("2 AVI_ chunks");
    model.Avi_Info = std::make_unique<Avi_Info_Record>();
    model.Avi_Info->First = Unknown;
    model.Avi_Info->Size = Chunk.Size;
    model.Avi_Lists.push_back(this);
}

void Riff_AVI_::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index)
{
    // The table goes first; only an id it does not know is tried as a standard index. Anything
    // else returns with no node made here and the index untouched.
    if (!Create_From(Avi_Subs, this, id, child)) {
        if (!Is_Index_Id(id))
            return;
        child = Make_Sub<Riff_AVI__movi___ix>(this, id);
    }

    // New INFO and MD5 chunks go right after the header list unless the
    // user asked to append them.
    if ((id != Four_CC("INFO") && id != Four_CC("MD5 ")) || Shared->Settings.Append)
        return;
    // Without a header list the new chunk goes to the front. With children JUNK, hdrl, movi the
    // loop stops at 1 and gives index 2, between hdrl and movi.
    index = 0;
    for (size_t i = 0; i < Children.size(); ++i) {
        if (Children[i]->Chunk.Id == Four_CC("hdrl")) {
            index = i + 1;
            break;
        }
    }
}

void Riff_AVIX::Parse_Body()
{
    // The test is on Movi_Info, which Riff_AVI_::Parse_Body does not set, so having met an "AVI "
    // list is not enough by itself.
    if (!Avi_Of(*Shared).Movi_Info)
        throw exception_invalid_file("AVI chunk must be before AVIX chunk");
}

void Riff_AVIX::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    Create_From(Avix_Subs, this, id, child);
}

void Riff_AVI__hdrl::Parse_Body()
{
    if (Avi_Of(*Shared).Hdrl_Seen)
        throw exception_invalid_file("2 hdrl chunks");
    Avi_Of(*Shared).Hdrl_Seen = true;
}

void Riff_AVI__hdrl::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    Create_From(Hdrl_Subs, this, id, child);
}

void Riff_AVI__hdrl_avih::Parse_Body()
{
    if (Avi_Of(*Shared).Avih_Info)
        throw exception_invalid_file("2 avih chunks");
    Load_Body();
    // Filled completely before the model takes it, so an exception while reading leaves Avih_Info
    // null.
    auto record = std::make_unique<Avih_Record>();
    Read_Fields(*this, Avih_Fields, *record);
    Avi_Of(*Shared).Avih_Info = std::move(record);
}

void Riff_AVI__hdrl_odml::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    Create_From(Odml_Subs, this, id, child);
}

void Riff_AVI__hdrl_odml_dmlh::Parse_Body()
{
    if (Avi_Of(*Shared).Dmlh_Seen)
        throw exception_invalid_file("2 dmlh chunks");
    // The fields are read into the record that "avih" made, so it must exist before the
    // dereference below.
    if (!Avi_Of(*Shared).Avih_Info)
        throw exception_invalid_file("avih chunk is missing");
    // A separate flag is needed because this chunk leaves no record of its own to test for.
    Avi_Of(*Shared).Dmlh_Seen = true;
    Load_Body();
    Read_Fields(*this, Dmlh_Fields, *Avi_Of(*Shared).Avih_Info);
}

} // namespace korvel
