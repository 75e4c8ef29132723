/*
 * Reads a snapshot line by line into a sorted, compact list of files and a list of folders that
 * could not be fully listed. Lines come either from a file through a fixed buffer or from text in
 * memory; both feed the same builder, which checks each record and throws at the first one that
 * does not fit. Path bytes are copied into the snapshot's store, and the file records point there.
 * The builder's finish() comes after the last line: only then can a missing summary or a repeated
 * path be found.
 */
#include "SnapshotReader.h"
#include "AppError.h"
#include "InputFile.h"
#include "SnapshotRecord.h"
#include "SnapshotText.h"

#include <algorithm>
#include <cstring>

std::string_view PathStore::add(std::string_view bytes) {
    // `used_` starts at the block size, so the first path finds no room and makes the first block.
    // A path that does not fit in the rest of a block starts a new one, and the rest stays unused.
    if (BlockSize - used_ < bytes.size()) {
        // The vector may move its pointers as it grows, but not the arrays they own, so views
        // handed out earlier stay valid. The bytes are left unset, which saves filling a block
        // that is about to be written.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(BlockSize, bytes.size())));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {at, bytes.size()};
}

namespace {

[[noreturn]] void Fail(const QString& name, const QString& what) {
    // Both texts are filled in by one arg() call, so a "%2" within a file name is not taken for a
    // marker.
    throw AppError(QStringLiteral("%1: %2").arg(name, what));
}

QString Shown(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Takes a snapshot in line by line and checks its shape as it goes.
class SnapshotBuilder {
public:
    explicit SnapshotBuilder(const QString& name) : name_(name) {}

    void line(std::string_view line) {
        // Blank lines are counted too, so the numbers in messages match the file.
        ++lineNo_;
        // Checked before parsing: a line of exactly 1048576 bytes passes, one byte more does not.
        if (line.size() > MaxSnapshotLine)
            failHere(QStringLiteral("is longer than 1 MiB, more than any snapshot record needs"));
        // A carriage return counts as blank, so empty lines ending in CRLF are skipped as well,
        // even after the summary.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            if (lineNo_ == 1) failHere(QStringLiteral("is blank; a snapshot begins with its header object"));
            return;
        }
        if (!ParseSnapshotRecord(line, r_)) {
            if (lineNo_ == 1) Fail(name_, QStringLiteral("not a Vellomar snapshot (line 1 is no JSON object)"));
            Fail(name_, QStringLiteral("line %1 is not a valid snapshot record").arg(lineNo_));
        }
        if (lineNo_ == 1) return header();
        if (summary_) Fail(name_, QStringLiteral("line %1 follows the summary object").arg(lineNo_));
        // Only the presence of the summary matters here; its counts are not compared with what was
        // read.
        if (r_.type == "summary") {
            summary_ = true;
            return;
        }
        if (r_.type == "folder") return folder();
        if (r_.type != "file") Fail(name_, QStringLiteral("line %1 has an unknown type").arg(lineNo_));
        file();
    }

    Snapshot finish() {
        if (lineNo_ == 0) Fail(name_, QStringLiteral("not a Vellomar snapshot (the file is empty)"));
        if (!summary_) Fail(name_, QStringLiteral("the snapshot is incomplete (it ends before its summary object)"));
        auto& files = snap_.files;
        const auto less = [](const SnapshotFile& a, const SnapshotFile& b) {
            const int order = a.path().compare(b.path());
            // Equal paths are ordered by line, so the later record of a repeated file comes second
            // and the message can name it as the repeat.
            return order != 0 ? order < 0 : a.line < b.line;
        };
        // The walk writes breadth first, which is not path order.
        if (!std::is_sorted(files.begin(), files.end(), less)) std::sort(files.begin(), files.end(), less);
        // Sorting has put equal paths next to each other, so comparing neighbours finds every
        // repeat.
        for (std::size_t i = 1; i < files.size(); ++i)
            if (files[i].path() == files[i - 1].path())
                Fail(name_, QStringLiteral("line %1 names the file of line %2 again (\"%3\")")
                                .arg(files[i].line)
                                .arg(files[i - 1].line)
                                .arg(Shown(files[i].path())));
        // Moves the snapshot out, so finish() can be called once only. The paths stay where they
        // are, since the blocks change owner without being copied.
        return std::move(snap_);
    }

private:
    [[noreturn]] void failHere(const QString& what) const {
        Fail(name_, QStringLiteral("line %1 %2").arg(lineNo_).arg(what));
    }

    void header() {
        if (r_.type != "snapshot" || r_.version.empty())
            Fail(name_, QStringLiteral(
                            "not a Vellomar snapshot (its first line lacks \"type\":\"snapshot\" and a \"version\")"));
        // Compared as digits: a number too large for an int must not wrap round to one it reads.
        std::string_view v = r_.version;
        while (v.size() > 1 && v.front() == '0') v.remove_prefix(1);
        // Anything but a single character is out of range at once; a character that is no digit
        // also falls outside the range, as 'a' - '0' is 49.
        if (v.size() != 1 || v[0] - '0' < OldestSnapshotVersion || v[0] - '0' > NewestSnapshotVersion)
            Fail(name_, QStringLiteral("has format version %1; this program reads versions %2 to %3")
                            .arg(Shown(r_.version))
                            .arg(OldestSnapshotVersion)
                            .arg(NewestSnapshotVersion));
        snap_.version = v[0] - '0';
    }

    // The exact bytes of the record's path: "path_base64" when given, else "path".
    std::string_view path(const char* type) {
        if (!r_.hasPath) failHere(QStringLiteral("is a %1 without a path").arg(QLatin1StringView(type)));
        std::string_view path = r_.path;
        if (r_.hasBase64) {
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray(r_.pathBase64.data(), static_cast<qsizetype>(r_.pathBase64.size())),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) failHere(QStringLiteral("holds a \"path_base64\" that is not valid base64"));
            // The decoded bytes need a home beyond this call. The view returned points here or
            // into the record, so it holds only until the next path or line and callers must copy
            // it.
            raw_ = *decoded;
            path = std::string_view(raw_.constData(), static_cast<std::size_t>(raw_.size()));
        }
        if (path.empty()) failHere(QStringLiteral("has an empty path"));
        if (path.find('\0') != std::string_view::npos) failHere(QStringLiteral("has a path with a NUL byte"));
        return path;
    }

    // The path is checked for every folder, but only those marked unreadable are kept; the
    // comparison needs no others.
    void folder() {
        const std::string_view at = path("folder");
        if (!r_.hasUnreadable) return;
        if (r_.unreadable.empty()) failHere(QStringLiteral("gives an empty reason in \"unreadable\""));
        snap_.unreadable.push_back({std::string(at), std::string(r_.unreadable), r_.partial});
    }

    void file() {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        // The time is parsed last, and Fail() does not return, so below this check both time
        // variables are set.
        if (!r_.hasPath || !r_.hasSize || !r_.hasDev || !r_.hasIno || !r_.hasKinds ||
            !snapshot::ParseTime(r_.mtime, &seconds, &nanoseconds))
            Fail(name_, QStringLiteral("line %1 lacks path, size, mtime, attributes, dev or ino").arg(lineNo_));
        // Copied into the store first, because the record's own strings are overwritten by the
        // next line.
        const std::string_view stored = snap_.store.add(path("file"));
        SnapshotFile f;
        f.pathBytes = stored.data();
        // Fits in 32 bits, since a path cannot be longer than its line of at most 1 MiB.
        f.pathLength = static_cast<std::uint32_t>(stored.size());
        f.line = lineNo_;
        f.kinds = r_.kinds;
        f.size = r_.size;
        f.mtimeSeconds = seconds;
        f.mtimeNanoseconds = nanoseconds;
        f.dev = r_.dev;
        f.ino = r_.ino;
        snap_.files.push_back(f);
    }

    // A reference, so the name must outlive the builder.
    const QString& name_;
    Snapshot snap_;
    SnapshotRecord r_;  // kept, so that its strings keep their room from line to line
    QByteArray raw_;
    std::uint64_t lineNo_ = 0;
    bool summary_ = false;
};

}  // namespace

Snapshot ParseSnapshot(std::string_view text, const QString& name) {
    SnapshotBuilder builder(name);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // Without a line end `nl` is npos and substr() takes the rest. "a\nb" and "a\nb\n" both
        // give two lines, as nothing is left after a final line end.
        builder.line(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return builder.finish();
}

void ReadSnapshotLines(InputFile& in, const std::function<void(std::string_view)>& take) {
    // A fixed buffer: the open line (at most MaxSnapshotLine) at its front, room for a piece
    // behind it. Nothing is reserved from the file's size, which may be a sparse terabyte.
    constexpr std::size_t Piece = 1u << 20;
    // An open line kept from one round to the next has at most 1 MiB, as `take` throws on a longer
    // one. So over 1 MiB is free for each read, which is never asked for zero bytes and so cannot
    // mistake a full buffer for the end.
    std::string buf(MaxSnapshotLine + 1 + Piece, '\0');
    std::size_t used = 0;     // bytes in `buf`
    std::size_t scanned = 0;  // of them, searched for a line end already
    for (;;) {
        const std::size_t n = in.read(buf.data() + used, buf.size() - used);
        if (n == 0) break;
        used += n;
        const std::string_view text(buf.data(), used);
        std::size_t start = 0;
        // With "ab\ncd" in the buffer, "ab" is handed over and `start` becomes 3; "cd" then moves
        // to the front with `used` and `scanned` both 2, so the next search begins at the new
        // bytes.
        for (std::size_t nl; (nl = text.find('\n', scanned)) != std::string_view::npos; scanned = start) {
            take(text.substr(start, nl - start));
            start = nl + 1;
        }
        // Each byte is searched once, however slowly a long line arrives.
        scanned = used;
        // An open line too long already is refused now, before the end of it is waited for.
        if (used - start > MaxSnapshotLine) take(std::string_view(buf.data() + start, used - start));
        // The two ranges can overlap, which memcpy would not allow. Views handed to `take` are
        // void from here on.
        std::memmove(buf.data(), buf.data() + start, used - start);
        used -= start;
        scanned -= start;
    }
    // What is left at the end of the input is a last line without a line end.
    if (used > 0) take(std::string_view(buf.data(), used));
}

Snapshot ReadSnapshot(const QByteArray& fileName, const std::function<bool()>& stopped) {
    InputFile in(fileName, stopped);
    SnapshotBuilder builder(in.name());
    // The builder's exceptions pass through the reading loop and end it at the first bad line.
    ReadSnapshotLines(in, [&](std::string_view line) { builder.line(line); });
    return builder.finish();
}
