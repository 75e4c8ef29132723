#include "TextFileWriter.h"
#include "AtomicFile.h"
#include "CharsetEncoder.h"

#include <string>

namespace {
// UTF-16 units gathered before one conversion call, and bytes gathered before one write:
// a million-line index then costs a few dozen calls instead of millions.
constexpr std::size_t StageUnits = 256 * 1024;
constexpr qsizetype WriteBytes = 4 * 1024 * 1024;

// Encodes the `count` lines that `lineAt` gives in the text file form into `bytes`, calling
// `flush` (which empties them) whenever they reach `chunk` bytes; what is left at the end
// stays in `bytes`.
template <typename LineAt, typename Flush>
void EncodeLines(qsizetype count, LineAt lineAt, CharsetEncoder& encoder, QByteArray& bytes, qsizetype chunk,
                 Flush flush) {
    if (encoder.isUtf8()) bytes.append("\xEF\xBB\xBF");
    std::u16string stage;
    if (!encoder.isUtf8()) stage.reserve(StageUnits + 1024);
    auto flushStage = [&] {
        encoder.encode(QStringView(stage.data(), static_cast<qsizetype>(stage.size())), bytes);
        stage.clear();
        if (bytes.size() >= chunk) flush();
    };
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView line = lineAt(i);
        if (encoder.isUtf8()) {
            // UTF-8 has no per-call set-up: encode each line in place, no staging copy.
            encoder.encode(line, bytes);
            bytes.append("\r\n", 2);
            if (bytes.size() >= chunk) flush();
            continue;
        }
        stage.append(line.utf16(), static_cast<std::size_t>(line.size()));
        stage.append(u"\r\n");
        if (stage.size() >= StageUnits) flushStage();
    }
    flushStage();
    encoder.finish(bytes);
}

template <typename LineAt>
void WriteLines(qsizetype count, LineAt lineAt, const QString& path) {
    AtomicFile file(path);
    CharsetEncoder encoder(OutputCharset());
    QByteArray bytes;
    bytes.reserve(WriteBytes + static_cast<qsizetype>(StageUnits) * 4 + 64);
    EncodeLines(count, lineAt, encoder, bytes, WriteBytes, [&] {
        file.write(bytes);
        bytes.resize(0);  // keeps the buffer for the next chunk
    });
    file.write(bytes);
    file.commit();
}

}  // namespace

void WriteTextFile(const IndexList& lines, const QString& path) {
    WriteLines(lines.count(), [&](qsizetype i) { return lines.at(i); }, path);
}

void WriteTextFile(const LinePage& page, const QString& path) {
    QString scratch;
    WriteLines(page.count(), [&](qsizetype i) { return page.line(i, scratch); }, path);
}
