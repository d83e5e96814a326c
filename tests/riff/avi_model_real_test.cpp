// SPDX-License-Identifier: Apache-2.0
// The model of an AVI file names nodes of its own tree. The edits that take
// chunks out of the tree (a metadata list emptied, a filler used up) leave
// every node it names in the tree, and the tree read again after a save has
// a model that names its own nodes, not those of the tree it replaced.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "riff/avi/Avi_Model.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel {
namespace {

using namespace korvel::test;

void Collect(const Riff_Base& node, std::set<const Riff_Base*>& nodes)
{
    nodes.insert(&node);
    for (const auto& child : node.Children) Collect(*child, nodes);
}

bool Holds_List(const Riff_Base& node, uint32_t id)
{
    if (node.Chunk.IsList && node.Chunk.Id == id) return true;
    for (const auto& child : node.Children)
        if (Holds_List(*child, id)) return true;
    return false;
}

// Every node the model names is in the tree, with the id it was named for.
void Expect_Model_Names_Its_Tree(const korvel::Riff& root)
{
    std::set<const Riff_Base*> nodes;
    Collect(root, nodes);
    const Avi_Model& model = Avi_Of(root.Global());
    const struct {
        const char* Kind;
        const std::vector<const Riff_Base*>& Named;
        bool In_Every_File;
    } kinds[] = {
        {"AVI lists", model.Avi_Lists, true},
        {"movi lists", model.Movi_Chunks, true},
        {"super indexes", model.Indx_Chunks, false},
        {"standard indexes", model.Ix_Chunks, false},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Kind);
        if (kind.In_Every_File) {
            EXPECT_FALSE(kind.Named.empty());
        }
        for (const Riff_Base* node : kind.Named) EXPECT_EQ(nodes.count(node), 1u);
    }
    for (const Riff_Base* movi : model.Movi_Chunks) EXPECT_EQ(Id_Text(movi->Chunk.Id), "movi");
    for (const Riff_Base* indx : model.Indx_Chunks) EXPECT_EQ(Id_Text(indx->Chunk.Id), "indx");
    ASSERT_NE(model.Idx1, nullptr);
    EXPECT_EQ(nodes.count(model.Idx1), 1u);
    EXPECT_EQ(Id_Text(model.Idx1->Chunk.Id), "idx1");
}

TEST(Avi_Model_Real, Names_Only_Nodes_Of_Its_Tree_Across_Edits_And_A_Save)
{
    std::string why;
    const std::string original = Real_File(Real::Metadata, &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("metadata.avi");
    Write_All(path, Read_All(original));

    // Every INFO field removed, so that the list goes from the tree, and a
    // new list that takes room from the filler behind the header list.
    const char* const removed[] = {"INAM", "IART", "ICMT", "ICOP", "ICRD", "ISFT"};
    auto edit = [&](Riff_Document& doc) {
        for (const char* name : removed) EXPECT_TRUE(doc.Remove(name)) << name;
        EXPECT_TRUE(doc.Set("tc_A", "01:00:00:00"));
    };
    {
        // The tree as a save edits it before it lays it out.
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
        Expect_Model_Names_Its_Tree(*doc.Chunks);
        ASSERT_TRUE(Holds_List(*doc.Chunks, Four_CC("INFO")));
        edit(doc);
        for (const char* name : {"INAM", "IART", "ICMT", "ICOP", "ICRD", "ISFT", "tc_A"})
            doc.Chunks->Modify_Sub(doc.Values, Four_CC("AVI "), Riff_Document::Field_ChunkId(name), Riff_Document::Field_SubId(name));
        EXPECT_FALSE(Holds_List(*doc.Chunks, Four_CC("INFO")));
        EXPECT_TRUE(Holds_List(*doc.Chunks, Four_CC("Tdat")));
        Expect_Model_Names_Its_Tree(*doc.Chunks);
    }

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    edit(doc);
    ASSERT_TRUE(doc.Save()) << Lines_Of(doc.Messages(), Severity::Error);
    ASSERT_TRUE(doc.Chunks);
    EXPECT_FALSE(Holds_List(*doc.Chunks, Four_CC("INFO")));
    EXPECT_TRUE(Holds_List(*doc.Chunks, Four_CC("Tdat")));
    Expect_Model_Names_Its_Tree(*doc.Chunks);
}

} // namespace
} // namespace korvel
