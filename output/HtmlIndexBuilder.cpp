#include "HtmlIndexBuilder.h"

namespace {
void AppendEscaped(QString& out, QStringView line) {
    for (const QChar c : line) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default: out += c;
        }
    }
}

bool IsFileEntry(QStringView line) { return line.size() >= 2 && line[0] == u' ' && line[1] == u' '; }
}  // namespace

void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset) {
    target.clear();
    if (source.isEmpty()) return;
    target.append(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                  charset + QStringLiteral("\"><title>索引文件</title></head><body bgcolor=#808000><dl>"));
    QString item;
    for (qsizetype i = 0; i < source.count(); ++i) {
        const QStringView line = source.at(i);
        item.resize(0);
        if (IsFileEntry(line)) {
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
    QByteArray n = codeset.toUpper();
    n.replace('-', "").replace('_', "");
    if (n == "GB2312" || n == "GBK" || n == "GB18030" || n == "EUCCN" || n == "CP936") return QStringLiteral("gb2312");
    if (n == "UTF8") return QStringLiteral("utf-8");
    return QString::fromLatin1(codeset);
}
