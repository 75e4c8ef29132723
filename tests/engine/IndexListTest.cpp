#include "IndexList.h"

#include <gtest/gtest.h>

// Lines keep their text and order across block boundaries, inserts and reuse of memory.
TEST(IndexList, KeepsTextAndOrderAcrossBlocks) {
    IndexList list;
    QStringList expected;
    const QString big(100'000, QChar(u'中'));  // larger than the first block
    for (int i = 0; i < 30'000; ++i) {
        QString line = QString::number(i) + (i % 7 == 0 ? QString() : QStringLiteral("．文件名.txt"));
        if (i == 20'000) line = big;
        list.append(line);
        expected << line;
    }
    list.insert(0, u"first");
    expected.insert(0, "first");
    list.insert(list.count() - 2, u"before the last two");
    expected.insert(expected.size() - 2, "before the last two");
    EXPECT_EQ(list.toStringList(), expected);

    const std::size_t used = list.memoryUsed();
    list.clearKeepingMemory();
    EXPECT_TRUE(list.isEmpty());
    for (const QString& line : expected) list.append(line);
    EXPECT_EQ(list.toStringList(), expected);
    EXPECT_EQ(list.memoryUsed(), used);

    list.append({u"<dd>", QStringView(big), u"", u"</dd>"});  // pieces across a block boundary
    EXPECT_EQ(list.at(list.count() - 1), "<dd>" + big + "</dd>");

    list.clear();
    EXPECT_EQ(list.memoryUsed(), 0u);
    list.append(u"");
    EXPECT_EQ(list.at(0), QString());
}
