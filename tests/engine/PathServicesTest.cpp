#include "AppError.h"
#include "PathServices.h"

#include <gtest/gtest.h>

using namespace paths;

namespace {

struct Case {
    const char* in;
    const char* posix;
    const char* windows;
};

QString q(const char* s) { return QString::fromUtf8(s); }

void checkTable(const char* what, QString (*fn)(const QString&, PathStyle), std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(fn(q(c.in), PathStyle::Posix), q(c.posix)) << what << " posix: " << c.in;
        EXPECT_EQ(fn(q(c.in), PathStyle::Windows), q(c.windows)) << what << " windows: " << c.in;
    }
}

QString errorOf(const QString& path, bool asFolder, PathStyle style) {
    try {
        CheckPathText(path, asFolder, style);
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}

}  // namespace

TEST(PathServices, NameExtensionAndBareName) {
    checkTable("ExtensionOf", ExtensionOf,
               {{"/a/b.txt", ".txt", ".txt"},
                {"/a.dir/b", "", ""},
                {"C:\\a.dir\\b", ".dir\\b", ""},
                {"list.tar.gz", ".gz", ".gz"},
                {"/a/.bashrc", ".bashrc", ".bashrc"},
                {"noext", "", ""},
                {"/a/x:y.txt", ".txt", ".txt"}});
    checkTable("NameOf", NameOf,
               {{"/a/x:y.txt", "x:y.txt", "y.txt"},
                {"C:\\d\\f.doc", "C:\\d\\f.doc", "f.doc"},
                {"C:f.doc", "C:f.doc", "f.doc"},
                {"/a/b/", "", ""},
                {"名字.txt", "名字.txt", "名字.txt"}});
    checkTable("BareNameOf", BareNameOf,
               {{"/a/x.txt", "x", "x"},
                {"/a/.x", "", ""},
                {"/a/list.tar.gz", "list.tar", "list.tar"},
                {"/a/noext", "noext", "noext"}});
}

TEST(PathServices, DrivePartAndSeparators) {
    checkTable("DrivePartOf", DrivePartOf,
               {{"/tmp/x", "/", ""},
                {"C:\\x", "", "C:"},
                {"1:\\x", "", "1:"},
                {"\\\\server\\share\\dir", "", "\\\\server\\share"},
                {"docs/sub", "", ""},
                {"docs\\sub", "", ""},
                {"~/x", "", ""},
                {"", "", ""}});
    checkTable("WithTrailingSeparator", WithTrailingSeparator,
               {{"/a", "/a/", "/a\\"}, {"/a/", "/a/", "/a/\\"}, {"C:\\a\\", "C:\\a\\/", "C:\\a\\"}});
    EXPECT_EQ(Combine("/a", "b"), "/a/b");
    EXPECT_EQ(Combine("/a/", "b"), "/a/b");
    EXPECT_EQ(Combine("/a\\", "b"), "/a\\/b");
    EXPECT_EQ(Combine("C:\\A", "x.txt", PathStyle::Windows), "C:\\A\\x.txt");
    EXPECT_EQ(Combine("C:\\A\\", "x.txt", PathStyle::Windows), "C:\\A\\x.txt");
    EXPECT_EQ(Combine("C:", "x.txt", PathStyle::Windows), "C:x.txt");
    EXPECT_EQ(Combine("a/", "x", PathStyle::Windows), "a/x");
}

TEST(PathServices, ChangeExtension) {
    struct C {
        const char* in;
        const char* posix;
        const char* windows;
    };
    for (const C& c : {C{"/x/out", "/x/out.Txt", "/x/out.Txt"},
                       C{"/my.dir/out", "/my.dir/out.Txt", "/my.Txt"},
                       C{"C:\\my.dir\\out", "C:\\my.Txt", "C:\\my.dir\\out.Txt"},
                       C{"C:\\x\\out", "C:\\x\\out.Txt", "C:\\x\\out.Txt"},
                       C{"list.tar.gz", "list.tar.Txt", "list.tar.Txt"},
                       C{"/d/索引文件.Txt", "/d/索引文件.Txt", "/d/索引文件.Txt"}}) {
        EXPECT_EQ(ChangeExtension(q(c.in), ".Txt", PathStyle::Posix), q(c.posix)) << c.in;
        EXPECT_EQ(ChangeExtension(q(c.in), ".Txt", PathStyle::Windows), q(c.windows)) << c.in;
    }
    EXPECT_EQ(ChangeExtension("/d/索引文件.Txt", ".htm"), q("/d/索引文件.htm"));
}

TEST(PathServices, TrimBlanks) {
    EXPECT_EQ(TrimBlanks(QString::fromUtf8("\t PDF \n")), "PDF");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks(QString::fromUtf8("\u3000pdf")), QString::fromUtf8("\u3000pdf"));  // above U+0020
}

TEST(PathServices, WindowsChecksInTheirOrder) {
    const QString tooLongFolder = "C:\\" + QString(257, 'a');   // 260 characters
    const QString okFolder = "C:\\" + QString(256, 'a');        // 259
    const QString tooLongFile = "C:\\" + QString(245, 'a');     // 248
    struct C {
        QString path;
        bool asFolder;
        const char16_t* error;  // nullptr: passes
    };
    const C cases[] = {
        {tooLongFolder, true, errors::PathTooLong},
        {okFolder, true, nullptr},
        {tooLongFile, false, errors::PathTooLong},
        {okFolder, false, errors::PathTooLong},
        {"\\\\?\\" + QString(300, 'a'), true, nullptr},
        {"1:\\x", true, errors::PathFormat},
        {"C:\\a:b", true, errors::PathFormat},
        {tooLongFile + ":", false, errors::PathTooLong},  // length is checked before format
        {"C:\\a\"b", false, errors::InvalidChars},
        {"C:\\a<b", false, errors::InvalidChars},
        {"C:\\a|b", false, errors::InvalidChars},
        {"C:\\a\tb", false, errors::InvalidChars},
        {"   ", false, errors::InvalidChars},
        {"", true, errors::InvalidChars},
        {"C:\\a:b\"", false, errors::PathFormat},  // format before characters
        {"C:\\正常.txt", false, nullptr},
    };
    for (const C& c : cases) {
        EXPECT_EQ(errorOf(c.path, c.asFolder, PathStyle::Windows),
                  c.error ? QString::fromUtf16(c.error) : QString())
            << c.path.toStdString();
    }
}

TEST(PathServices, PosixChecksAcceptWhatLinuxNamesMayHold) {
    EXPECT_EQ(errorOf("/a:b/c\"d<e>f|g\th", false, PathStyle::Posix), "");
    EXPECT_EQ(errorOf("", true, PathStyle::Posix), QString::fromUtf16(errors::InvalidChars));
    EXPECT_EQ(errorOf("/" + QString(4094, 'a'), false, PathStyle::Posix), "");  // 4095 bytes
    EXPECT_EQ(errorOf("/" + QString(4095, 'a'), true, PathStyle::Posix), QString::fromUtf16(errors::PathTooLong));
    // Bytes count, not characters: 1366 Chinese characters are 4098 bytes.
    EXPECT_EQ(errorOf("/" + QString(1366, QChar(0x4E2D)), false, PathStyle::Posix),
              QString::fromUtf16(errors::PathTooLong));
}
