// Reasons from the system: a person reads them in the locale's language, a record keeps the
// C library's English words whatever the locale.
#include "LocaleScope.h"
#include "SystemErrorText.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(SystemErrorText, RecordsKeepTheEnglishWordsUnderATranslatedLocale) {
    if (LocaleScope::GbkLocPath().empty()) GTEST_SKIP() << "localedef could not build zh_CN.GBK";
    LocaleScope locale(LocaleScope::GbkName, LocaleScope::GbkLocPath());
    ASSERT_TRUE(locale.active());
    const struct {
        int error;
        const char* english;
    } cases[] = {
        {EACCES, "Permission denied"},         {EIO, "Input/output error"},
        {ENOENT, "No such file or directory"}, {ELOOP, "Too many levels of symbolic links"},
        {123456, "Unknown error 123456"},
    };
    bool translated = false;
    for (const auto& c : cases) {
        EXPECT_EQ(CLocaleSystemErrorText(c.error), QString::fromLatin1(c.english));
        translated = translated || SystemErrorText(c.error) != QString::fromLatin1(c.english);
    }
    // Otherwise the first check proves nothing: the C library has no Chinese texts here.
    if (!translated) GTEST_SKIP() << "the C library has no translation for zh_CN";
}

TEST(SystemErrorText, TheCLocaleGivesTheSameWordsToBoth) {
    LocaleScope locale("C");
    for (int error : {EACCES, EIO, ENOSPC, 123456}) EXPECT_EQ(SystemErrorText(error), CLocaleSystemErrorText(error));
}
