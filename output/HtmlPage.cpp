#include "HtmlPage.h"
#include "IndexLines.h"

namespace {
const char16_t* const Tail = u"</dl></body></html>";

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
}  // namespace

HtmlPage::HtmlPage(const IndexList& lines, QString charset)
    : lines_(lines.snapshot()),
      head_(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + charset +
            QStringLiteral("\"><title>索引文件</title></head><body bgcolor=#808000><dl>")) {}

qsizetype HtmlPage::count() const { return lines_.isEmpty() ? 0 : lines_.count() + 2; }

QStringView HtmlPage::line(qsizetype i, QString& scratch) const {
    if (i == 0) return head_;
    if (i == lines_.count() + 1) return QStringView(Tail);
    const QStringView text = lines_.at(i - 1);
    const bool entry = index_lines::IsEntry(text);
    scratch.resize(0);  // keeps the buffer from line to line
    scratch += entry ? u"<dd>" : u"<dt><font color=\"#00FFFF\">";
    AppendEscaped(scratch, text);
    scratch += entry ? u"</dd>" : u"</font>";
    return scratch;
}
