#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class AtomicFile;

// Where the command-line program streams its lines, snapshot or table: standard output, a
// device or pipe named by the user (written straight through), or a file, which is written
// beside its name and takes it only at commit() (an error or a stop leaves the old file).
class OutputSink {
public:
    // `path` empty or "-": standard output. Throws AppError when the file cannot be created.
    explicit OutputSink(const QString& path);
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

private:
    static constexpr qsizetype FlushBytes = 4 * 1024 * 1024;
    QString path_;
    int fd_ = -1;  // standard output or the device; -1 for a file
    bool ownsFd_ = false;
    std::unique_ptr<AtomicFile> file_;
    QByteArray buffer_;
};
