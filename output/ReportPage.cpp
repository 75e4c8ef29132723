#include "ReportPage.h"
#include "AtomicFile.h"
#include "ChunkWriter.h"
#include "ReportTemplate.h"

namespace {

constexpr qsizetype ChunkBytes = 4 * 1024 * 1024;

// A JSON string in which no "<" can close the script that holds it.
void appendJsonString(QByteArray& out, QStringView text) {
    out.append('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out.append('\\').append(static_cast<char>(c));
        } else if (c < 0x20 || c == u'<' || c == u'>' || c == u'&' || c == 0x2028 || c == 0x2029 ||
                   (c >= 0xD800 && c <= 0xDFFF)) {
            // Surrogates too: a lone one (from a damaged name) has no UTF-8 form.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out.append(buf);
        } else {
            out.append(QStringView(&ch, 1).toUtf8());
        }
    }
    out.append('"');
}

const char* numberingName(Numbering n) {
    switch (n) {
    case Numbering::Continuous: return "continuous";
    case Numbering::PerFolder: return "per-folder";
    case Numbering::Unnumbered: return "none";
    }
    return "none";
}

QByteArray meta(const ReportData& data) {
    QByteArray out = "{\"summary\":";
    appendJsonString(out, data.summary());
    out.append(",\"numbering\":\"").append(numberingName(data.numbering())).append("\",\"folders\":");
    out.append(QByteArray::number(data.folderCount())).append(",\"files\":");
    out.append(QByteArray::number(data.fileCount())).append(",\"kinds\":[");
    const char* sep = "";
    for (const AttributeSet set : data.kindSets()) {
        QString words;
        for (int k = 0; k < AttributeKindCount; ++k) {
            const QString word = DescriptionWord(static_cast<AttributeKind>(k));
            if (!set.contains(static_cast<AttributeKind>(k)) || word.isEmpty()) continue;
            if (!words.isEmpty()) words += u' ';
            words += word;
        }
        out.append(sep);
        appendJsonString(out, words);
        sep = ",";
    }
    out.append("]}");
    return out;
}

}  // namespace

void WriteReportPage(const ReportData& data, const std::function<void(QByteArray&)>& write) {
    QByteArray out;
    out.reserve(ChunkBytes + 1024 * 1024);
    auto flushIfLarge = [&] {
        if (out.size() >= ChunkBytes) write(out);
    };
    auto block = [&](const char* id, auto&& body) {
        out.append("<script type=\"text/plain\" id=\"").append(id).append("\">");
        body();
        out.append("</script>\n");
        flushIfLarge();
    };
    // Text is converted a slice at a time: one call per name would cost more than the copy.
    auto appendText = [&](const QString& text) {
        constexpr qsizetype Slice = 1024 * 1024;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype n = std::min(Slice, text.size() - at);
            // Never split a surrogate pair between two conversions.
            if (at + n < text.size() && QChar::isHighSurrogate(text[at + n - 1].unicode())) ++n;
            out.append(QStringView(text).mid(at, n).toUtf8());
            flushIfLarge();
            at += n;
        }
    };
    auto appendBytes = [&](const QByteArray& bytes) {
        out.append(bytes);
        flushIfLarge();
    };
    out.append(report_template::Head);
    block("vm-meta", [&] { out.append(meta(data)); });
    block("vm-folders", [&] { out.append(data.folderTable()); });
    block("vm-folder-names", [&] { appendText(data.folderNames()); });
    block("vm-names", [&] { appendText(data.fileNames()); });
    block("vm-sizes", [&] { appendBytes(data.sizes()); });
    block("vm-times", [&] { appendBytes(data.times()); });
    block("vm-kinds", [&] { appendBytes(data.kinds()); });
    out.append(report_template::Tail);
    write(out);
}

void WriteReportPage(const ReportData& data, const QString& path) {
    AtomicFile file(path);
    {
        ChunkWriter writer(file);
        WriteReportPage(data, [&](QByteArray& bytes) { writer.hand(bytes); });
        writer.finish();
    }
    file.commit();
}
