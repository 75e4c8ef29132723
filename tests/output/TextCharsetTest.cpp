// The saves write and the About box reads the program's text files by one rule: whatever the
// locale, what one writes the other reads back as it was.
#include "CharsetDecoder.h"
#include "CharsetEncoder.h"
#include "FixtureTree.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "TextCharset.h"
#include "TextFileWriter.h"

#include <gtest/gtest.h>

namespace {

// Index marks, Chinese, and a Latin letter every one of these sets holds.
QStringList Lines() { return {U(u"0．[/中文]下无文件"), U(u"  1．说明 café.txt"), QString(), U(u"，；：")}; }

}  // namespace

TEST(TextCharset, WhatIsWrittenReadsBackInEveryLocale) {
    const struct {
        const char* locale;
        bool gbk;
        const char* charset;  // what the rule gives there
    } cases[] = {{"C", false, "UTF-8"}, {LocaleScope::Utf8Name, false, "UTF-8"}, {LocaleScope::GbkName, true, "GBK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        if (c.gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK";
            continue;
        }
        LocaleScope locale(c.locale, c.gbk ? LocaleScope::GbkLocPath() : std::string());
        ASSERT_TRUE(locale.active());
        const QByteArray charset = OutputCharset();
        EXPECT_EQ(CharsetKey(charset), CharsetKey(c.charset));

        // A saved index, byte-order mark and all, read as a Readme.txt is.
        FixtureTree t;
        WriteTextFile(ListOf(Lines()), QString::fromStdString(t.path("out.Txt")));
        const std::string saved = ReadBytes(t.path("out.Txt"));
        EXPECT_EQ(DecodeText(QByteArray::fromStdString(saved), charset), Lines().join("\r\n") + "\r\n");

        // A file without a mark, as another program writes it in the locale's set.
        CharsetEncoder encoder(charset);
        QByteArray bare;
        encoder.encode(Lines().join(u'\n'), bare);
        encoder.finish(bare);
        EXPECT_EQ(DecodeText(bare, charset), Lines().join(u'\n'));
    }
}

// Systems spell set names differently; every user of a name compares it by the same key.
TEST(TextCharset, NamesAreComparedByOneKey) {
    for (const char* name : {"UTF-8", "utf8", "UTF_8", "Utf-8"}) {
        EXPECT_TRUE(IsUtf8Charset(name)) << name;
        EXPECT_TRUE(CharsetEncoder(name).isUtf8()) << name;
        EXPECT_EQ(DecodeText(QByteArray("\xE4\xB8\xAD"), name), U(u"中")) << name;
    }
    for (const char* name : {"GBK", "gb2312", "GB18030", "EUC-CN", "cp936"}) EXPECT_TRUE(IsGbCharset(name)) << name;
    EXPECT_FALSE(IsGbCharset("BIG5"));
    EXPECT_FALSE(IsUtf8Charset("UTF-16"));
}
