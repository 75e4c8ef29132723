#include "TextFileWriter.h"
#include "AtomicFile.h"
#include "CharsetEncoder.h"
#include "ChunkWriter.h"
#include "LargeMemory.h"

#include <algorithm>

namespace {
// UTF-16 units gathered before one conversion call, and bytes gathered before one write:
// a million-line index then costs a few dozen calls instead of millions.
constexpr std::size_t StageUnits = 256 * 1024;
constexpr qsizetype WriteBytes = 4 * 1024 * 1024;

// Encodes the `count` lines that `appendLine(i, text)` appends, in the text file form, into
// `bytes`, calling `flush` (which empties them) whenever they reach `chunk` bytes; what is left
// at the end stays in `bytes`. Lines are gathered and converted a large slice at a time, in
// every set: a call per line costs more than the copy.
template <typename AppendLine, typename Flush>
void EncodeLines(qsizetype count, AppendLine appendLine, CharsetEncoder& encoder, QByteArray& bytes, qsizetype chunk,
                 Flush flush) {
    if (encoder.isUtf8()) bytes.append("\xEF\xBB\xBF");
    TextStage stage;
    auto flushStage = [&] {
        encoder.encode(stage.view(), bytes);
        stage.clear();
        if (bytes.size() >= chunk) flush();
    };
    for (qsizetype i = 0; i < count; ++i) {
        appendLine(i, stage);
        stage.append(u"\r\n");
        if (stage.size() >= StageUnits) flushStage();
    }
    flushStage();
    encoder.finish(bytes);
}

template <typename AppendLine>
void WriteLines(qsizetype count, AppendLine appendLine, AtomicFile& file) {
    CharsetEncoder encoder(OutputCharset());
    QByteArray bytes;
    // Room for a chunk and the slice that overfills it, less for an index that is far smaller
    // (a line rarely takes 64 bytes), made ready at once.
    bytes.reserve(std::min(WriteBytes + static_cast<qsizetype>(StageUnits) * 4, count * 64) + 64);
    large_memory::prefault(bytes.data(), static_cast<std::size_t>(bytes.capacity()));
    {
        ChunkWriter writer(file);
        EncodeLines(count, appendLine, encoder, bytes, WriteBytes, [&] { writer.hand(bytes); });
        writer.finish();
    }
    file.write(bytes);
    file.commit();
}

}  // namespace

void WriteTextFile(const IndexList& lines, const QString& path) {
    AtomicFile file(path);
    WriteTextFile(lines, file);
}

void WriteTextFile(const LinePage& page, const QString& path) {
    AtomicFile file(path);
    WriteTextFile(page, file);
}

void WriteTextFile(const IndexList& lines, AtomicFile& file) {
    WriteLines(
        lines.count(), [&](qsizetype i, TextStage& out) { out.append(lines.at(i)); }, file);
}

void WriteTextFile(const LinePage& page, AtomicFile& file) {
    WriteLines(
        page.count(), [&](qsizetype i, TextStage& out) { page.appendLine(i, out); }, file);
}
