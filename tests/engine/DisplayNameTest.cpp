#include "DisplayName.h"

#include <gtest/gtest.h>

TEST(DisplayName, ShowsEveryInvalidByteAndControlAsReplacement) {
    struct C {
        std::string in;
        const char* shown;
    };
    const C cases[] = {
        {"plain.txt", "plain.txt"},
        {"中文 名.txt", "中文 名.txt"},
        {"a\nb", "a\uFFFDb"},
        {"a\rb\x7f", "a\uFFFDb\uFFFD"},
        {"\x1b[31mred", "\uFFFD[31mred"},
        {"a\xc2\x85"
         "b",
         "a\uFFFDb"},  // NEL, a line break
        {"\xc2\x9b"
         "31mred\xc2\x80\xc2\x9f",
         "\uFFFD"
         "31mred\uFFFD\uFFFD"},                        // CSI and the other C1 controls
        {"\xc2\xa0nbsp\xc2\xa9", "\u00A0nbsp\u00A9"},  // just past them: text
        {"a.txt\xe2\x80\xa8  2\xef\xbc\x8e"
         "fake\xe2\x80\xa9",
         "a.txt\uFFFD  2\uFF0E"
         "fake\uFFFD"},  // line, paragraph separators
        {"report\xe2\x80\xae"
         "fdp.exe",
         "report\uFFFD"
         "fdp.exe"},  // right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
         "\uFFFD\uFFFD\uFFFD\uFFFD"},  // embeddings, pop, LTR override
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // isolates
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\u2027\u202F\u2065\u206A"},  // their neighbours: text
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt",
         "\u05E9\u05DC\u05D5\u05DD.txt"},  // right-to-left letters themselves stay
        {"bad\xff\xfe.txt", "bad\uFFFD\uFFFD.txt"},
        {"\xe4\xb8", "\uFFFD\uFFFD"},            // truncated sequence: one per byte
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong "/"
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"emoji\xf0\x9f\x98\x80", "emoji\U0001F600"},
        {"\"quoted\" & <tag>", "\"quoted\" & <tag>"},
    };
    for (const C& c : cases) {
        EXPECT_EQ(DisplayName(c.in), QString::fromUtf8(c.shown)) << c.in;
        // The shortcut for names that need no decoding must agree with the decoding.
        EXPECT_EQ(ShownAsItsBytes(c.in), c.in == c.shown) << c.in;
    }
}
