#include "HtmlIndexBuilder.h"
#include "IndexLines.h"
#include "TextCharset.h"

namespace {
// Copies the runs between markup characters whole; most lines have none.
void AppendEscaped(QString& out, QStringView line) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c != u'&' && c != u'<' && c != u'>') continue;
        out += line.mid(run, i - run);
        out += c == u'&' ? u"&amp;" : c == u'<' ? u"&lt;" : u"&gt;";
        run = i + 1;
    }
    out += line.mid(run);
}

bool NeedsEscaping(QStringView line) {
    for (QChar c : line)
        if (c == u'&' || c == u'<' || c == u'>') return true;
    return false;
}
}  // namespace

void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset) {
    // The target is usually the keys of the same index: its memory fits the page.
    target.clearKeepingMemory();
    if (source.isEmpty()) return;
    target.append(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                  charset + QStringLiteral("\"><title>索引文件</title></head><body bgcolor=#808000><dl>"));
    QString item;
    for (qsizetype i = 0; i < source.count(); ++i) {
        const QStringView line = source.at(i);
        const bool entry = index_lines::IsEntry(line);
        if (!NeedsEscaping(line)) {
            // Most lines: copied straight into the page.
            if (entry)
                target.append({u"<dd>", line, u"</dd>"});
            else
                target.append({u"<dt><font color=\"#00FFFF\">", line, u"</font>"});
            continue;
        }
        item.resize(0);
        if (entry) {
            item += u"<dd>";
            AppendEscaped(item, line);
            item += u"</dd>";
        } else {
            item += u"<dt><font color=\"#00FFFF\">";
            AppendEscaped(item, line);
            item += u"</font>";
        }
        target.append(item);
    }
    target.append(u"</dl></body></html>");
}

QString HtmlCharsetFor(const QByteArray& codeset) {
    if (IsGbCharset(codeset)) return QStringLiteral("gb2312");
    if (IsUtf8Charset(codeset)) return QStringLiteral("utf-8");
    return QString::fromLatin1(codeset);
}
