// SPDX-License-Identifier: Apache-2.0
// The values stored per file until a run applies them: field-name order, a
// later value replacing an earlier one, a value from the command line never
// replacing an imported one, and the origin each value came from, also when
// the values of one row share it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Stored_Values_Map.h"
#include "core/Stored_Values.h"

namespace korvel {
namespace {

// One expected row, flat so that a case can write it as a brace list: field, value, then the core
// file number, row number and element flag of the origin.
struct Stored {
    std::string Field, Value;
    uint32_t Core_File, Number;
    bool Element;
};

// Keeps the order in which Items() yields the values, so comparing the result with a case checks
// the field-name order as well as the contents.
std::vector<Stored> All(const Stored_Values& values)
{
    std::vector<Stored> all;
    for (const Stored_Values::Item& item : values.Items())
        all.push_back({std::string(item.Field), std::string(item.Value), item.Origin.Core_File, item.Origin.Number,
                       item.Origin.Element});
    return all;
}

// Comparing two vectors of Stored needs this operator. It covers the origin too, so a right value
// with a wrong origin fails the case.
bool operator==(const Stored& a, const Stored& b)
{
    return a.Field == b.Field && a.Value == b.Value && a.Core_File == b.Core_File && a.Number == b.Number
           && a.Element == b.Element;
}

TEST(Stored_Values, Keep_Field_Order_Replacements_And_Origins)
{
    const std::string long_value(300, 'v'); // a length of more than one byte
    const struct {
        const char* Name;
        // A plain function pointer, so the lambdas below can not capture anything; the long value
        // reaches them as a parameter instead.
        void (*Fill)(Stored_Values&, const std::string&);
        std::vector<Stored> Expected;
    } cases[] = {
        {"one row, fields in any order, all from its origin",
         [](Stored_Values& v, const std::string&) {
             // Set in the order inam, iarl, icmt and expected back as iarl, icmt, inam. The empty
             // iarl still counts as a stored item.
             v.Set("inam", "Title", {1, 2, false});
             v.Set("iarl", "", {1, 2, false});
             v.Set("icmt", "Note", {1, 2, false});
         },
         {{"iarl", "", 1, 2, false}, {"icmt", "Note", 1, 2, false}, {"inam", "Title", 1, 2, false}}},
        {"a later row replaces a value and its origin; the others keep theirs",
         [](Stored_Values& v, const std::string&) {
             v.Set("iarl", "a", {1, 2, false});
             v.Set("inam", "b", {1, 2, false});
             v.Set("iarl", "c", {2, 7, true});
         },
         {{"iarl", "c", 2, 7, true}, {"inam", "b", 1, 2, false}}},
        {"a value without a core file keeps the origin stored before",
         [](Stored_Values& v, const std::string& big) {
             // The second Set gives no origin, so icmt takes the long value but keeps 3 / 200000.
             // For ieng nothing was stored before, so its origin reads 0 / 0.
             v.Set("icmt", "a", {3, 200000, false});
             v.Set("icmt", big);
             v.Set("ieng", "new");
         },
         {{"icmt", std::string(300, 'v'), 3, 200000, false}, {"ieng", "new", 0, 0, false}}},
        {"a command-line value is added only where nothing is stored",
         [](Stored_Values& v, const std::string&) {
             v.Set("iarl", "imported", {1, 5, false});
             v.Add("iarl", "command line");
             v.Add("icmt", "command line");
         },
         {{"iarl", "imported", 1, 5, false}, {"icmt", "command line", 0, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Stored_Values values;
        EXPECT_TRUE(values.Empty());
        c.Fill(values, long_value);
        EXPECT_TRUE(All(values) == c.Expected);
        // The same contents are checked again through the map helper and by name, since these read
        // the values by other ways than All.
        std::map<std::string, std::string> expected;
        for (const Stored& s : c.Expected) expected[s.Field] = s.Value;
        EXPECT_EQ(test::Values_Map(values), expected);
        for (const Stored& s : c.Expected) EXPECT_EQ(values.Get(s.Field), s.Value);
        // A field that was not set reads as empty text, just like the stored empty iarl of the
        // first case; Get can not tell the two apart.
        EXPECT_EQ(values.Get("isbj"), "");
    }
}

} // namespace
} // namespace korvel
