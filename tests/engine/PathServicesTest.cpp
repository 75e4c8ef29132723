/*
 * Checks the path functions purely as text: tables pair an input with its expected output, and one
 * shared loop runs a function over each table. The check that refuses a path does so by throwing,
 * so a helper turns its exception into text that can be compared. No test here creates a file.
 */
#include "AppError.h"
#include "PathServices.h"

#include <gtest/gtest.h>

using namespace paths;

namespace {

struct Case {
    const char* in;
    const char* out;
};

QString q(const char* s) { return QString::fromUtf8(s); }

// A failing row does not stop the later ones. fn is a plain function pointer, so a lambda passed
// here must capture nothing.
void checkTable(const char* what, QString (*fn)(const QString&), std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(fn(q(c.in)), q(c.out)) << what << ": " << c.in;
}

// Empty text means the path was accepted. Any exception other than AppError passes through and
// fails the test.
QString errorOf(const QString& path) {
    try {
        CheckPathText(path.toUtf8().toStdString());
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}

}  // namespace

// "/" is the only separator; ":" and "\" belong to names.
TEST(PathServices, NameExtensionAndBareName) {
    checkTable("ExtensionOf", ExtensionOf,
               {{"/a/b.txt", ".txt"},
                {"/a.dir/b", ""},
                {"C:\\a.dir\\b", ".dir\\b"},
                {"list.tar.gz", ".gz"},
                {"/a/.bashrc", ".bashrc"},
                {"noext", ""},
                {"/a/x:y.txt", ".txt"}});
    checkTable("NameOf", NameOf,
               {{"/a/x:y.txt", "x:y.txt"}, {"C:\\d\\f.doc", "C:\\d\\f.doc"}, {"/a/b/", ""}, {"名字.txt", "名字.txt"}});
    checkTable("BareNameOf", BareNameOf,
               {{"/a/x.txt", "x"}, {"/a/.x", ""}, {"/a/list.tar.gz", "list.tar"}, {"/a/noext", "noext"}});
}

TEST(PathServices, DrivePartAndSeparators) {
    checkTable(
        "RootPartOf", RootPartOf,
        {{"/tmp/x", "/"}, {"C:\\x", ""}, {"\\\\server\\share\\dir", ""}, {"docs/sub", ""}, {"~/x", ""}, {"", ""}});
    checkTable("WithTrailingSeparator", WithTrailingSeparator, {{"/a", "/a/"}, {"/a/", "/a/"}, {"/a\\", "/a\\/"}});
    EXPECT_EQ(Combine("/a", "b"), "/a/b");
    EXPECT_EQ(Combine("/a/", "b"), "/a/b");
    EXPECT_EQ(Combine("/a\\", "b"), "/a\\/b");
}

TEST(PathServices, ChangeExtension) {
    // The third row has no "/", so the whole text is one name. Its last dot is the one in
    // "my.dir", and everything from there is replaced, "out" included.
    checkTable("ChangeExtension", [](const QString& p) { return ChangeExtension(p, ".Txt"); },
               {{"/x/out", "/x/out.Txt"},
                {"/my.dir/out", "/my.dir/out.Txt"},
                {"C:\\my.dir\\out", "C:\\my.Txt"},
                {"list.tar.gz", "list.tar.Txt"},
                {"/d/索引文件.Txt", "/d/索引文件.Txt"}});
    EXPECT_EQ(ChangeExtension("/d/索引文件.Txt", ".htm"), q("/d/索引文件.htm"));
}

TEST(PathServices, TrimBlanks) {
    EXPECT_EQ(TrimBlanks(QString::fromUtf8("\t PDF \n")), "PDF");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks(QString::fromUtf8("\u3000pdf")), QString::fromUtf8("\u3000pdf"));  // above U+0020
}

TEST(PathServices, ChecksAcceptWhatLinuxNamesMayHold) {
    EXPECT_EQ(errorOf("/a:b/c\"d<e>f|g\th"), "");
    // An empty path gets the invalid characters text.
    EXPECT_EQ(errorOf(""), QString::fromUtf16(errors::InvalidChars));
    // The slash adds one byte to the 4094 letters. Linux's limit of 4096 counts the closing null,
    // which leaves 4095 for the text.
    EXPECT_EQ(errorOf("/" + QString(4094, 'a')), "");  // 4095 bytes
    EXPECT_EQ(errorOf("/" + QString(4095, 'a')), QString::fromUtf16(errors::PathTooLong));
    // Bytes count, not characters: 1366 Chinese characters are 4098 bytes.
    EXPECT_EQ(errorOf("/" + QString(1366, QChar(0x4E2D))), QString::fromUtf16(errors::PathTooLong));
}
