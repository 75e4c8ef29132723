/*
 * Copies a page line by line into a list and picks the charset name to declare.
 */
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "TextCharset.h"

void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset) {
    target.clearKeepingMemory();
    // Source and target must be different lists: target is already emptied when the page takes its
    // snapshot.
    const HtmlPage page(source, charset);
    TextStage line;
    for (qsizetype i = 0; i < page.count(); ++i) {
        line.clear();
        page.appendLine(i, line);
        target.append(line.view());
    }
}

QString HtmlCharsetFor(const QByteArray& codeset) {
    if (IsGbCharset(codeset)) return QStringLiteral("gb2312");
    if (IsUtf8Charset(codeset)) return QStringLiteral("utf-8");
    return QString::fromLatin1(codeset);
}
