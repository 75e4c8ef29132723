/*
 * Serves a snapshot of index lines as HTML, one line per call. Counting and rendering share one
 * numbering: the head is 0, index lines are shifted up by one, and the tail comes last.
 */
#include "HtmlPage.h"
#include "IndexLines.h"

namespace {
const char16_t* const Tail = u"</dl></body></html>";

// Copies the runs between markup characters whole; most lines have none.
void AppendEscaped(TextStage& out, QStringView line) {
    // Start of the text not yet copied: for "a<b", "a" and "&lt;" go out, run becomes 2, and the
    // final append adds "b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c != u'&' && c != u'<' && c != u'>') continue;
        out.append(line.mid(run, i - run));
        out.append(c == u'&' ? QStringView(u"&amp;") : c == u'<' ? QStringView(u"&lt;") : QStringView(u"&gt;"));
        run = i + 1;
    }
    out.append(line.mid(run));
}
bool NeedsEscaping(QStringView line) {
    for (const QChar c : line)
        if (c == u'&' || c == u'<' || c == u'>') return true;
    return false;
}
}  // namespace

HtmlPage::HtmlPage(const IndexList& lines, QString charset)
    : lines_(lines.snapshot()),
      head_(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + charset +
            QStringLiteral("\"><title>索引文件</title></head><body bgcolor=#808000><dl>")) {}

// Three index lines make five page lines, 0 to 4.
qsizetype HtmlPage::count() const { return lines_.isEmpty() ? 0 : lines_.count() + 2; }

// Callers keep i below count(); with an empty list, 0 would still give the head.
void HtmlPage::appendLine(qsizetype i, TextStage& out) const {
    if (i == 0) {
        out.append(head_);
    } else if (i == lines_.count() + 1) {
        out.append(Tail);
    } else {
        const QStringView text = lines_.at(i - 1);
        const bool entry = index_lines::IsEntry(text);
        out.append(entry ? QStringView(u"<dd>") : QStringView(u"<dt><font color=\"#00FFFF\">"));
        if (NeedsEscaping(text))
            AppendEscaped(out, text);
        else
            out.append(text);
        // The dt is left open, since HTML lets a following dt or dd end it.
        out.append(entry ? QStringView(u"</dd>") : QStringView(u"</font>"));
    }
}
