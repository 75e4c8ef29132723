// The table of the attribute kinds a user may allow, as the options, the window and --allow
// read it.
#include "SelectableKinds.h"

#include <gtest/gtest.h>

using K = AttributeKind;

TEST(SelectableKinds, WordsFindTheirRowsAndNothingElse) {
    const struct {
        const char* word;
        const SelectableKind* row;  // nullptr: refused
    } cases[] = {
        {"readonly", &SelectableKinds[0]},
        {"notindexed", &SelectableKinds[8]},
        {"sparse", &SelectableKinds[5]},
        {"directory", nullptr},  // a kind of the snapshot, but no one selects it
        {"symlink", nullptr},
        {"ReadOnly", nullptr},  // the caller folds case
        {" archive", nullptr},  // and trims
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(FindSelectableKind(std::string_view(c.word)), c.row) << c.word;
    for (const SelectableKind& row : SelectableKinds) {
        EXPECT_EQ(FindSelectableKind(row.kind), &row);
        EXPECT_EQ(FindSelectableKind(row.cliWord), &row);
    }
    EXPECT_EQ(FindSelectableKind(K::Directory), nullptr);
}
