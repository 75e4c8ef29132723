#include "IndexList.h"
#include "LargeMemory.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <vector>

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

// A snapshot shares the text and the records, yet each list's changes stay its own: whichever
// is changed first, however, the other keeps its lines.
TEST(IndexList, SnapshotAndListChangeApart) {
    enum class Change { AppendToList, InsertIntoList, RefillList, ClearList, AppendToSnapshot, DropList };
    for (Change change : {Change::AppendToList, Change::InsertIntoList, Change::RefillList, Change::ClearList,
                          Change::AppendToSnapshot, Change::DropList}) {
        SCOPED_TRACE(static_cast<int>(change));
        auto list = std::make_unique<IndexList>();
        QStringList lines;
        for (int i = 0; i < 5'000; ++i) lines << QStringLiteral("%1．名字<&>.txt").arg(i);
        for (const QString& line : lines) list->append(line);
        IndexList snap = list->snapshot();
        QStringList listAfter = lines, snapAfter = lines;
        switch (change) {
        case Change::AppendToList:
            list->append(u"more");
            listAfter << "more";
            break;
        case Change::InsertIntoList:
            list->insert(1, u"between");
            listAfter.insert(1, "between");
            break;
        case Change::RefillList:
            list->clearKeepingMemory();
            listAfter.clear();
            for (int i = 0; i < 6'000; ++i) {
                list->append(QStringLiteral("新%1").arg(i));
                listAfter << QStringLiteral("新%1").arg(i);
            }
            break;
        case Change::ClearList:
            list->clear();
            listAfter.clear();
            break;
        case Change::AppendToSnapshot:
            snap.append(u"only in the snapshot");
            snapAfter << "only in the snapshot";
            break;
        case Change::DropList: list.reset(); break;
        }
        auto text = [](const QStringList& l) { return l.join(u'\n').toStdString(); };
        if (list) {
            EXPECT_EQ(text(list->toStringList()), text(listAfter));
        }
        EXPECT_EQ(text(snap.toStringList()), text(snapAfter));
    }
}

// The large arrays' memory: every byte usable at each size around the huge-page threshold
// and kept when the pages are made ready again, whole pages given back on release, and vectors keeping their records as
// they grow past it.
TEST(LargeMemory, HoldsEveryByteAndGivesItAllBack) {
    constexpr std::size_t Huge = std::size_t{2} << 20;
    for (std::size_t bytes : {std::size_t{1}, Huge - 1, Huge, Huge + 1, 5 * Huge + 123}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(large_memory::allocate(bytes));
        for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 7);
        large_memory::prefault(p + 1, bytes - 1);  // advice over memory in use: the bytes stay
        bool same = true;
        for (std::size_t i = 0; i < bytes; ++i) same = same && p[i] == static_cast<unsigned char>(i * 7);
        EXPECT_TRUE(same);
#if !defined(__SANITIZE_ADDRESS__)
        if (bytes >= Huge) {
            const std::size_t mapped = (bytes + Huge - 1) / Huge * Huge;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % Huge, 0u);
            // msync fails with ENOMEM where any part of the range is not mapped.
            EXPECT_EQ(msync(p, mapped, MS_ASYNC), 0);
            large_memory::release(p, bytes);
            for (std::size_t page : {std::size_t{0}, mapped / 2, mapped - 4096}) {
                errno = 0;
                EXPECT_EQ(msync(p + page, 4096, MS_ASYNC), -1) << "page at " << page << " still mapped";
                EXPECT_EQ(errno, ENOMEM);
            }
            continue;
        }
#endif
        large_memory::release(p, bytes);
    }

    std::vector<std::uint64_t, large_memory::Allocator<std::uint64_t>> records;
    for (std::uint64_t i = 0; i < 1'000'000; ++i) records.push_back(i * i);  // 8 MB: four moves past 2 MiB
    bool kept = true;
    for (std::uint64_t i = 0; i < records.size(); ++i) kept = kept && records[i] == i * i;
    EXPECT_TRUE(kept);
}
