#include "ExcludeRules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

struct Case {
    std::initializer_list<const char*> patterns;
    const char* path;
    bool folder;
    bool excluded;
};

// The .gitignore rules the command line's --exclude follows, one row a rule.
const Case Cases[] = {
    // A name without "/" matches at any depth, files and folders alike.
    {{"*.log"}, "a.log", false, true},
    {{"*.log"}, "x/y/a.log", false, true},
    {{"*.log"}, "a.log.txt", false, false},
    {{"build"}, "src/build", true, true},
    {{"build"}, "src/build", false, true},
    // "*" and "?" stop at "/".
    {{"a/*.txt"}, "a/b.txt", false, true},
    {{"a/*.txt"}, "a/b/c.txt", false, false},
    {{"a?c"}, "abc", false, true},
    {{"a?c"}, "a/c", false, false},
    // A "/" at the start or in the middle anchors at the root.
    {{"/top.txt"}, "top.txt", false, true},
    {{"/top.txt"}, "sub/top.txt", false, false},
    {{"doc/frotz"}, "doc/frotz", true, true},
    {{"doc/frotz"}, "a/doc/frotz", true, false},
    // A trailing "/" matches folders only.
    {{"cache/"}, "cache", true, true},
    {{"cache/"}, "cache", false, false},
    {{"cache/"}, "x/cache", true, true},
    // "!" takes back what an earlier pattern excluded; the last match decides.
    {{"*.txt", "!keep.txt"}, "keep.txt", false, false},
    {{"*.txt", "!keep.txt"}, "drop.txt", false, true},
    {{"!keep.txt", "*.txt"}, "keep.txt", false, true},
    // "**" spans folders.
    {{"**/logs"}, "logs", true, true},
    {{"**/logs"}, "a/b/logs", true, true},
    {{"a/**/z"}, "a/z", false, true},
    {{"a/**/z"}, "a/b/c/z", false, true},
    {{"a/**/z"}, "b/a/z", false, false},
    {{"tmp/**"}, "tmp/x/y", false, true},
    // Byte classes, escapes, comments, blanks.
    {{"file[0-9].txt"}, "file7.txt", false, true},
    {{"file[!0-9].txt"}, "file7.txt", false, false},
    {{"\\#hash"}, "#hash", false, true},
    {{"#hash"}, "#hash", false, false},
    {{"\\!bang"}, "!bang", false, true},
    {{"trail   "}, "trail", false, true},
    {{"trail\\ "}, "trail ", false, true},
    {{""}, "anything", false, false},
    // Raw bytes that are not UTF-8 are matched as bytes.
    {{"bad\xff*"}, "bad\xffname", false, true},
    // Stars are retried, but not without end: a name of someone else's may be long.
    {{"*a*a*a*a*a*a*a*a*a*b"},
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac",
     false,
     false},
    {{"*a*a*a*b"}, "xaxxaxaxxb", false, true},
    {{"a*b/**/c*d"}, "axb/y/b/cxd", false, true},
    {{"a*b/**/c*d"}, "axb/y/b/cx/d", false, false},
    // Classes as git reads them (each row checked with git check-ignore): POSIX classes, also
    // beside ranges and other members; "[:" without ":]" is a plain "["; "]" first is a member.
    {{"[[:upper:]]*"}, "Abc", false, true},
    {{"[[:upper:]]*"}, "abc", false, false},
    {{"[[:digit:][:space:]]x"}, "1x", false, true},
    {{"[[:digit:][:space:]]x"}, " x", false, true},
    {{"[[:digit:][:space:]]x"}, "ax", false, false},
    {{"[a-c[:digit:]x-z]"}, "q/b", false, true},
    {{"[a-c[:digit:]x-z]"}, "q/5", false, true},
    {{"[a-c[:digit:]x-z]"}, "q/y", false, true},
    {{"[a-c[:digit:]x-z]"}, "q/m", false, false},
    {{"[a-c[:digit:]x-z]"}, "q/:", false, false},
    {{"[![:digit:]]"}, "5", false, false},
    {{"[![:digit:]]"}, "a", false, true},
    {{"[[:digit:]-z]"}, "-", false, true},
    {{"[[:digit:]-z]"}, "m", false, false},
    {{"[[:xdigit:]]"}, "F", false, true},
    {{"[[:xdigit:]]"}, "g", false, false},
    {{"[[:]"}, "q/:", false, true},
    {{"[[:]"}, "q/[", false, true},
    {{"[[:]"}, "q/a", false, false},
    {{"[:digit:]"}, "q/:", false, true},
    {{"[:digit:]"}, "q/1", false, false},
    {{"[]a]"}, "]", false, true},
    {{"[^a]b"}, "cb", false, true},
    {{"[^a]b"}, "ab", false, false},
    {{"[a-]"}, "-", false, true},
    // An unknown or empty class, a class never closed or a lone "\\" at the end: the pattern
    // matches nothing, not even through its other members.
    {{"[[::]ab]"}, "q/a", false, false},
    {{"[[::]ab]"}, "q/:", false, false},
    {{"[[:foo:]]"}, "f", false, false},
    {{"[[:foo:]]"}, "[", false, false},
    {{"x[\\"}, "x[\\", false, false},
    {{"foo\\"}, "foo", false, false},
    {{"foo\\"}, "foo\\", false, false},
    {{"*", "!foo\\"}, "foo", false, true},
    {{"foo\\\\"}, "foo\\", false, true},
};

TEST(ExcludeRulesTest, FollowsGitignoreSyntax) {
    for (const Case& c : Cases) {
        ExcludeRules rules;
        std::string shown;
        for (const char* p : c.patterns) {
            rules.add(p);
            shown += std::string(" '") + p + "'";
        }
        EXPECT_EQ(rules.excludes(c.path, c.folder), c.excluded)
            << "patterns" << shown << " path '" << c.path << "'" << (c.folder ? " (folder)" : "");
    }
}

TEST(ExcludeRulesTest, ReadsLinesOfAFile) {
    ExcludeRules rules;
    rules.addLines("# build output\r\n*.o\n\n!main.o\r\nout/\n");
    EXPECT_EQ(rules.size(), 3u);
    EXPECT_TRUE(rules.excludes("x/a.o", false));
    EXPECT_FALSE(rules.excludes("main.o", false));
    EXPECT_TRUE(rules.excludes("out", true));
}

}  // namespace
