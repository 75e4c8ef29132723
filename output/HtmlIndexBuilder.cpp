#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "TextCharset.h"

void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset) {
    target.clearKeepingMemory();
    const HtmlPage page(source, charset);
    QString scratch;
    for (qsizetype i = 0; i < page.count(); ++i) target.append(page.line(i, scratch));
}

QString HtmlCharsetFor(const QByteArray& codeset) {
    if (IsGbCharset(codeset)) return QStringLiteral("gb2312");
    if (IsUtf8Charset(codeset)) return QStringLiteral("utf-8");
    return QString::fromLatin1(codeset);
}
