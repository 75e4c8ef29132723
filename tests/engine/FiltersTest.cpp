/*
 * Tests the two filters on plain values, with no file system involved. Check boxes become a set of
 * allowed kinds, and a file or folder is admitted against that set while its description is
 * written as a by-product. The file type filter works separately, from the type switches and the
 * free extension in the options.
 */
#include "IndexOptions.h"

#include <gtest/gtest.h>

using K = AttributeKind;

TEST(Filters, AttributeVerdictsWithDefaultBoxes) {
    const AttributeSet allowed = ReadAttributeOptions(AttributeBoxes{});
    // The two bits are archive and normal, and the table below relies on no other kind being
    // allowed.
    ASSERT_EQ(allowed.bits(), 0x0050);
    struct C {
        AttributeSet kinds;
        bool asFolder;
        bool admitted;
        const char* description;
    };
    // Every kind of an item must be allowed, so archive with read-only is refused although archive
    // alone passes. The folder kind is not in the allowed set; it is excused only when the item is
    // judged as a folder.
    const C cases[] = {
        {{K::Archive}, false, true, "：归档"},
        {{K::Normal}, false, true, "：正常"},
        {{K::Archive, K::ReadOnly}, false, false, ""},
        {{K::Archive, K::Hidden}, false, false, ""},
        {{K::System}, false, false, ""},
        {{K::Archive, K::Compressed}, false, false, ""},
        {{K::Archive, K::Encrypted}, false, false, ""},
        {{K::Archive, K::Sparse}, false, false, ""},
        {{K::Archive, K::NotIndexed}, false, false, ""},
        {{K::Archive, K::Temporary}, false, false, ""},
        {{K::Archive, K::Offline}, false, false, ""},
        {AttributeSet::all(), false, false, ""},
        {{K::Directory}, true, true, "：目录"},
        {{K::Directory}, false, false, ""},  // a file never carries the folder flag
        {{K::Directory, K::Hidden}, true, false, ""},
        {{K::Directory, K::ReadOnly}, true, false, ""},
    };
    for (const C& c : cases) {
        // Starts with old text to show that a refusal empties the description instead of leaving
        // it alone.
        QString desc = "stale";
        EXPECT_EQ(AttributesAdmit(c.kinds, allowed, c.asFolder, &desc), c.admitted) << c.kinds.bits();
        EXPECT_EQ(desc, QString::fromUtf8(c.description)) << c.kinds.bits();
    }
}

TEST(Filters, DescriptionsFollowKindOrderAndSkipWordlessKinds) {
    AttributeBoxes boxes;
    boxes.Hidden = boxes.System = boxes.ReadOnly = true;
    const AttributeSet allowed = ReadAttributeOptions(boxes);
    QString desc;
    // Given as system, hidden but described as hidden, system: the order comes from the kinds, not
    // from the caller.
    EXPECT_TRUE(AttributesAdmit({K::System, K::Hidden}, allowed, false, &desc));
    EXPECT_EQ(desc, QString::fromUtf8("：隐藏：系统"));
    EXPECT_TRUE(AttributesAdmit({K::ReadOnly, K::Archive}, allowed, false, &desc));
    EXPECT_EQ(desc, QString::fromUtf8("：只读：归档"));
    EXPECT_TRUE(AttributesAdmit({K::Directory, K::Hidden}, allowed, true, &desc));
    EXPECT_EQ(desc, QString::fromUtf8("：隐藏：目录"));
    // Temporary, offline and symbolic link are in this set too but have no word, so they leave no
    // empty separator behind.
    EXPECT_EQ(DescribeAttributes(AttributeSet::all(), true),
              QString::fromUtf8("：只读：隐藏：系统：目录：归档：正常：共享：压缩：不索引：加密"));
}

TEST(Filters, EachBoxAllowsItsOwnKind) {
    struct C {
        // A pointer to the member lets one loop switch on a single box per row.
        bool AttributeBoxes::*box;
        AttributeKind kind;
    };
    const C cases[] = {{&AttributeBoxes::ReadOnly, K::ReadOnly},     {&AttributeBoxes::Archive, K::Archive},
                       {&AttributeBoxes::Normal, K::Normal},         {&AttributeBoxes::Hidden, K::Hidden},
                       {&AttributeBoxes::System, K::System},         {&AttributeBoxes::Sparse, K::Sparse},
                       {&AttributeBoxes::Compressed, K::Compressed}, {&AttributeBoxes::Encrypted, K::Encrypted},
                       {&AttributeBoxes::NotIndexed, K::NotIndexed}};
    for (const C& c : cases) {
        // All nine are switched off by hand because a default AttributeBoxes already has archive
        // and normal on. The exact comparison then catches a box wired to the wrong kind.
        AttributeBoxes none{false, false, false, false, false, false, false, false, false};
        none.*(c.box) = true;
        EXPECT_EQ(ReadAttributeOptions(none), AttributeSet({c.kind}));
    }
}

TEST(Filters, FileTypeTable) {
    struct C {
        bool all, txt, doc, html;
        const char* other;
        const char* ext;
        bool match;
    };
    // The free extension is trimmed, cut down to what follows its last dot and compared without
    // case, so " PDF ", "*.pdf" and "a.pdf" all match ".pdf". It is one extension and not a list:
    // "pdf;doc" matches only ".pdf;doc". A file without extension matches when all files are
    // wanted or nothing is chosen, and any single choice shuts it out.
    const C cases[] = {
        {true, false, false, false, "", ".anything", true},
        {true, false, false, false, "", "", true},
        {false, false, false, false, "", "", true},  // nothing chosen: only files without extension
        {false, false, false, false, "", ".txt", false},
        {false, true, false, false, "", "", false},
        {false, true, false, false, "", ".TXT", true},
        {false, true, false, false, "", ".txt", true},
        {false, false, true, false, "", ".docx", true},
        {false, false, true, false, "", ".Doc", true},
        {false, false, true, false, "", ".dot", false},
        {false, false, false, true, "", ".HTM", true},
        {false, false, false, true, "", ".html", true},
        {false, false, false, false, " PDF ", ".pdf", true},
        {false, false, false, false, "pdf", "", false},
        {false, false, false, false, ".pdf", ".pdf", true},
        {false, false, false, false, "*.pdf", ".PDF", true},
        {false, false, false, false, "a.pdf", ".pdf", true},
        {false, false, false, false, "pdf;doc", ".pdf;doc", true},
        {false, false, false, false, "pdf;doc", ".pdf", false},
        {false, false, false, false, "ǅ", ".ǆ", true},  // case folding beyond ASCII
        {false, false, false, false, "文档", ".文档", true},
    };
    for (const C& c : cases) {
        IndexOptions o;
        o.AllFiles = c.all;
        o.TxtFiles = c.txt;
        o.DocFiles = c.doc;
        o.HtmlFiles = c.html;
        o.OtherExtension = QString::fromUtf8(c.other);
        EXPECT_EQ(MatchesFileType(o, QString::fromUtf8(c.ext)), c.match) << c.other << " / " << c.ext;
    }
}
