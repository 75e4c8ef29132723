#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>

// Thrown when a read gave up because the run was asked to stop (Ctrl-C, SIGTERM).
struct InputStopped {};

// A file named on the command line, read a piece at a time. It may be a FIFO with no writer
// yet, a slow pipe or a device that never ends: no call blocks for longer than a moment
// without asking `stopped`, and InputStopped is thrown as soon as it says yes.
class InputFile {
public:
    // Opens `path` (the exact bytes given). Any failure throws AppError with `failure` (its
    // "%1" the name) and the reason: "%1: cannot be read" gives "NAME: cannot be read: REASON".
    InputFile(const QByteArray& path, std::function<bool()> stopped,
              QString failure = QStringLiteral("%1: cannot be read"));
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to `n` bytes into `into`; 0 at the end of the file. Throws as the constructor does.
    std::size_t read(char* into, std::size_t n);

    // The name for messages: the bytes as the terminal shows them.
    const QString& name() const { return name_; }

private:
    [[noreturn]] void fail(int error) const;

    int fd_ = -1;
    QString name_;
    std::function<bool()> stopped_;
    QString failure_;
};
