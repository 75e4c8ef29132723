#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <memory>

class AtomicFile;

// Writes all of `bytes` to standard output, going on after a signal. Throws AppError
// ("Cannot write to standard output. REASON") when it cannot: a full disk, a closed pipe.
void WriteStandardOutput(QByteArrayView bytes);

// Where the command-line program streams its lines, snapshot or table: standard output, or
// the file named with -o (AtomicFile: written apart and given the name only at commit(); a
// device or pipe the user names is written to as it is).
class OutputSink {
public:
    // `path` empty or "-": standard output. Throws AppError when the file cannot be created;
    // once `stop` is set, the next write or commit() throws SaveStopped.
    OutputSink(const QByteArray& path, const std::atomic<bool>* stop);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Appends to the buffer, which goes out in large writes.
    QByteArray& buffer() { return buffer_; }
    // Writes the buffer out once it is large.
    void maybeFlush() {
        if (buffer_.size() >= FlushBytes) flush();
    }
    void flush();
    void commit();
    // The file written to; null for standard output.
    const AtomicFile* file() const { return file_.get(); }

private:
    static constexpr qsizetype FlushBytes = 4 * 1024 * 1024;
    std::unique_ptr<AtomicFile> file_;
    QByteArray buffer_;
};
