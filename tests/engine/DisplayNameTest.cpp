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
        {"a\xc2\x85" "b", "a\uFFFDb"},                // NEL, a line break
        {"\xc2\x9b" "31mred\xc2\x80\xc2\x9f", "\uFFFD" "31mred\uFFFD\uFFFD"},  // CSI and the other C1 controls
        {"\xc2\xa0nbsp\xc2\xa9", "\u00A0nbsp\u00A9"},  // just past them: text
        {"bad\xff\xfe.txt", "bad\uFFFD\uFFFD.txt"},
        {"\xe4\xb8", "\uFFFD\uFFFD"},                 // truncated sequence: one per byte
        {"\xc0\xaf", "\uFFFD\uFFFD"},                 // overlong "/"
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},       // a surrogate
        {"emoji\xf0\x9f\x98\x80", "emoji\U0001F600"},
        {"\"quoted\" & <tag>", "\"quoted\" & <tag>"},
    };
    for (const C& c : cases) EXPECT_EQ(DisplayName(c.in), QString::fromUtf8(c.shown)) << c.in;
}
