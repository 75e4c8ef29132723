#include "ReportPage.h"
#include "AtomicFile.h"
#include "ChunkWriter.h"
#include "ReportTemplate.h"

#include <utility>
#include <vector>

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

using Columns = std::vector<std::pair<const char*, std::vector<PackedColumn::Piece>>>;

QByteArray meta(const ReportData& data, const Columns& columns) {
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
    // Per column the bytes it inflates to and its number of pieces; the size of all in base64.
    qint64 packed = 0;
    QByteArray bytes, pieceCounts;
    sep = "";
    for (const auto& [id, pieces] : columns) {
        qint64 raw = 0;
        for (const PackedColumn::Piece& piece : pieces) {
            raw += piece.rawSize;
            packed += piece.base64.size();
        }
        bytes.append(sep).append('"').append(id).append("\":").append(QByteArray::number(raw));
        pieceCounts.append(sep).append('"').append(id).append("\":").append(QByteArray::number(pieces.size()));
        sep = ",";
    }
    out.append("],\"bytes\":{").append(bytes).append("},\"pieces\":{").append(pieceCounts);
    out.append("},\"packed\":").append(QByteArray::number(packed)).append('}');
    return out;
}

}  // namespace

void WriteReportPage(const ReportData& data, const std::function<void(QByteArray&)>& write) {
    QByteArray out;
    out.reserve(ChunkBytes + 1024 * 1024);
    auto flushIfLarge = [&] {
        if (out.size() >= ChunkBytes) write(out);
    };
    const PackedColumn folders = data.folderTable();
    // Each column's deflated pieces in base64: the HTML parser reads plain ASCII fastest, and the
    // browser turns it back into bytes natively.
    const Columns columns = {{"vm-folders", folders.pieces()},        {"vm-folder-names", data.folderNames().pieces()},
                             {"vm-names", data.fileNames().pieces()}, {"vm-sizes", data.sizes().pieces()},
                             {"vm-times", data.times().pieces()},     {"vm-kinds", data.kinds().pieces()}};
    out.append(report_template::Head);
    out.append("<script type=\"text/plain\" id=\"vm-meta\">").append(meta(data, columns)).append("</script>\n");
    for (const auto& [id, pieces] : columns) {
        qint64 at = 0;
        for (const PackedColumn::Piece& piece : pieces) {
            // In a comment, which the HTML parser passes fastest (base64 has no "-"), and handed
            // on at once, to be inflated while the parser reads the next piece.
            out.append("<!--").append(piece.base64);
            flushIfLarge();
            out.append("--><script>vellomarData.take('").append(id).append("',");
            out.append(QByteArray::number(at)).append(")</script>\n");
            at += piece.rawSize;
            flushIfLarge();
        }
    }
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
