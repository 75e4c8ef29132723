/*
 * Builds the text of summary, header and entry lines, with every number written by AppendNumber()
 * straight into the line. Nothing is kept between calls; SetEntry() alone refills a caller's
 * string, so one buffer can serve many entries.
 */
#include "IndexLines.h"

namespace index_lines {

// Fills the buffer from its end, as the lowest digit comes first: 507 stores 7, 0, 5. Testing
// after the step makes 0 print as "0". `n` must not be negative.
void AppendNumber(QString& out, qint64 n) {
    char16_t digits[24];
    int i = 24;
    do {
        digits[--i] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(QStringView(digits + i, 24 - i));
}

QString Summary(QStringView root, qint64 subfolders, qint64 files) {
    QString line;
    line += u'[';
    line += root;
    line += u"]下的子目录共";
    AppendNumber(line, subfolders);
    line += u"个，文件共";
    AppendNumber(line, files);
    line += u'个';
    return line;
}

QString Header(qint64 folderNumber, QStringView folder, const QString* attributes, qint64 files) {
    QString line;
    AppendNumber(line, folderNumber);
    line += u"．[";
    line += folder;
    // Null leaves the part out; an empty string still adds the label.
    if (attributes) {
        line += u"；属性";
        line += *attributes;
    }
    if (files > 0) {
        line += u"]下的文件共";
        AppendNumber(line, files);
        line += u'个';
    } else {
        line += u"]下无文件";
    }
    return line;
}

qsizetype SetEntry(QString& out, Numbering numbering, qint64 total, qint64 folderNumber, qint64 inFolder,
                   QStringView name, const QString* attributes) {
    out.resize(0);  // keeps the buffer; clear() would free it
    out += u"  ";
    switch (numbering) {
    case Numbering::Continuous:
        AppendNumber(out, total);
        out += u'．';
        break;
    case Numbering::PerFolder:
        AppendNumber(out, folderNumber);
        out += u'．';
        AppendNumber(out, inFolder);
        out += u"  ";
        break;
    case Numbering::Unnumbered: break;
    }
    // Taken before the name goes in: entry 12 under continuous numbering gives 2 blanks + 2 digits
    // + 1 mark = 5.
    const qsizetype nameAt = out.size();
    out += name;
    if (attributes) {
        out += u"；属性";
        out += *attributes;
    }
    return nameAt;
}

}  // namespace index_lines
