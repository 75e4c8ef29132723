#include "FixtureTree.h"
#include "OfficeHelperPath.h"

#include <gtest/gtest.h>
#include <string>

// The program finds its Word helper in the install's libexec folder first, then beside
// itself (the build tree). Each case lays out a prefix as `cmake --install` would.
TEST(OfficeHelperPath, InstalledHelperFirstThenBesideTheProgram) {
    const std::string bin = VELLOMAR_INSTALL_BINDIR;
    const std::string installed = std::string(VELLOMAR_INSTALL_HELPERDIR) + "/vellomar-office";
    const std::string beside = bin + "/vellomar-office";
    enum class Entry { None, Program, Script, Folder };
    struct Case {
        const char* name;
        Entry atInstalled;
        Entry atBeside;
        const std::string* expected;
    } cases[] = {
        {"installed prefix", Entry::Program, Entry::None, &installed},
        {"build tree", Entry::None, Entry::Program, &beside},
        {"both: the installed one wins", Entry::Program, Entry::Program, &installed},
        // Neither: the path beside the program, whose start then fails as "no helper".
        {"none at all", Entry::None, Entry::None, &beside},
        {"installed one not executable", Entry::Script, Entry::Program, &beside},
        {"a folder under the helper's name", Entry::Folder, Entry::None, &beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree t;
        t.folder(bin);
        const auto lay = [&t](Entry e, const std::string& rel) {
            switch (e) {
            case Entry::None: break;
            case Entry::Program:
                t.file(rel, "#!/bin/sh\n");
                t.chmod(rel, 0755);
                break;
            case Entry::Script:
                t.file(rel, "#!/bin/sh\n");
                t.chmod(rel, 0644);
                break;
            case Entry::Folder: t.folder(rel); break;
            }
        };
        lay(c.atInstalled, installed);
        lay(c.atBeside, beside);

        EXPECT_EQ(OfficeHelperPath(QString::fromStdString(t.path(bin))), QString::fromStdString(t.path(*c.expected)));
    }
}
