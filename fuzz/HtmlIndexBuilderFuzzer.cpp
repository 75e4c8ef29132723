// The HTML page built from index lines.
//
// Input: one flag byte, then the index lines split at 0xFE.
//   bit 0: declare utf-8 instead of gb2312; bit 1: the page built before is of the lines
//   twice (else of half of them); bits 2-4 = 1: build into new lists.
// Pages that outgrow a 64K-character text block are left to the index list's own tests: the
// fuzzer favours long lines (more loop rounds count as new behaviour), and lines that long
// would slow it a thousandfold.
#include "FuzzSupport.h"
#include "HtmlIndexBuilder.h"
#include "IndexList.h"

#include <QStringList>

#include <optional>

using fuzz::Shown;

namespace {

const QString Term = QStringLiteral("<dt><font color=\"#00FFFF\">");
const QString TermEnd = QStringLiteral("</font>");
const QString Entry = QStringLiteral("<dd>");
const QString EntryEnd = QStringLiteral("</dd>");
const QString Tail = QStringLiteral("</dl></body></html>");

QString Head(const QString& charset) {
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + charset +
           QStringLiteral("\"><title>索引文件</title></head><body bgcolor=#808000><dl>");
}

// The text a browser shows for a line body, or nothing when the body holds markup ("<" or
// ">") or an "&" that does not start one of the three escapes the page uses.
std::optional<QString> BrowserText(QStringView body) {
    QString out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == u'<' || c == u'>') return std::nullopt;
        if (c != u'&') {
            out += c;
            continue;
        }
        const QStringView rest = body.mid(i);
        if (rest.startsWith(u"&amp;")) {
            out += u'&';
            i += 4;
        } else if (rest.startsWith(u"&lt;")) {
            out += u'<';
            i += 3;
        } else if (rest.startsWith(u"&gt;")) {
            out += u'>';
            i += 3;
        } else
            return std::nullopt;
    }
    return out;
}

void CheckPage(const QStringList& source, const IndexList& page, const QString& charset) {
    if (source.isEmpty()) {
        FUZZ_CHECK(page.isEmpty(), "a page from an empty index");
        return;
    }
    FUZZ_CHECK(page.count() == source.size() + 2,
               "page of " + std::to_string(page.count()) + " lines for " + std::to_string(source.size()));
    FUZZ_CHECK(page.at(0) == Head(charset), "head line " + Shown(page.at(0)));
    FUZZ_CHECK(page.at(page.count() - 1) == Tail, "tail line " + Shown(page.at(page.count() - 1)));
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QString& line = source[i];
        const QStringView got = page.at(i + 1);
        const bool entry = line.startsWith(u"  ");
        const QString& open = entry ? Entry : Term;
        const QString& close = entry ? EntryEnd : TermEnd;
        FUZZ_CHECK(got.startsWith(open) && got.endsWith(close) && got.size() >= open.size() + close.size(),
                   "line " + Shown(line) + " framed as " + Shown(got));
        const QStringView body = got.mid(open.size(), got.size() - open.size() - close.size());
        const std::optional<QString> text = BrowserText(body);
        FUZZ_CHECK(text.has_value(), "markup or a bare & from line " + Shown(line) + ": " + Shown(got));
        FUZZ_CHECK(*text == line, "line " + Shown(line) + " reads as " + Shown(*text));
    }
}

void Fill(IndexList& list, const QStringList& lines) {
    list.clearKeepingMemory();
    for (const QString& l : lines) list.append(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    QStringList lines;
    if (size > 1)
        for (std::string_view f : fuzz::Fields(data + 1, size - 1)) lines << fuzz::TextOf(f);
    const QString charset = (flags & 1) ? QStringLiteral("utf-8") : QStringLiteral("gb2312");

    // Like the window's lists, these live on from input to input, so pages are built into a
    // list that held another page before; now and then a new list is used instead.
    static IndexList keptSource, keptPage;
    IndexList newSource, newPage;
    const bool fresh = (flags & 0x1C) == 0x04;
    IndexList& source = fresh ? newSource : keptSource;
    IndexList& page = fresh ? newPage : keptPage;

    // First a page of another index (the lines twice, or half of them), then this one.
    const QStringList other = (flags & 2) ? lines + lines : lines.mid(lines.size() / 2);
    Fill(source, other);
    BuildHtmlIndex(source, page, charset);
    CheckPage(other, page, charset);

    Fill(source, lines);
    BuildHtmlIndex(source, page, charset);
    CheckPage(lines, page, charset);
    FUZZ_CHECK(source.toStringList() == lines, "the index changed while its page was built");

    // The page again from the same index is the same page.
    const QStringList first = page.toStringList();
    BuildHtmlIndex(source, page, charset);
    FUZZ_CHECK(page.toStringList() == first, "a second page from the same index differs");
    return 0;
}
