#pragma once
#include "IndexKeyList.h"
#include "IndexList.h"
#include "SaveStopped.h"

#include <QString>
#include <atomic>
#include <optional>

class AtomicFile;

// The output type; the values are the radio group's item indexes.
enum class OutputKind { Text = 0, Html = 1, Word = 2 };

// What the save command needs from the window.
class SaveView {
public:
    virtual ~SaveView() = default;
    virtual void setStatus(const QString& text) = 0;
    // The error-type dialog (title "Error", error icon, one "OK") with `text`.
    virtual void showErrorDialog(const QString& text) = 0;
    // A message box with the application's title, no icon and one "OK"; a view that has no
    // such box shows the error-type one.
    virtual void showMessage(const QString& text) { showErrorDialog(text); }
    // The Word export is about to reach the office, which may take a while; the window says so
    // until the export's outcome is known.
    virtual void wordExportStarted() {}
};

// What the user is told when no office can be reached for the Word form.
inline const char16_t* const WordNotInstalled = u"word可能未安装";

// Drives the office suite. Returns false when no office can be reached (the caller then
// tells the user "word可能未安装"); throws AppError for any failure after connecting.
class WordExporter {
public:
    virtual ~WordExporter() = default;
    virtual bool SaveAsWordDocument(const QString& fileName, const IndexList& lines) = 0;

    // An export under way watches `flag` (set from any thread) and, once it is set, ends what it
    // started, puts the target's folder back as it was and throws SaveStopped.
    void setStopFlag(const std::atomic<bool>* flag) { stop_ = flag; }

protected:
    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* stop_ = nullptr;
};

// The save command behind "保存索引". `outputPath` is the text of the output edit; a path with
// no file name part is refused with the message "输出文件名非法" and nothing is written. Errors
// that are not foreseen (a file that cannot be created or written) are thrown as AppError
// before the status line is set. `word` may be null when no exporter is wired; the Word form
// then answers as when no office can be reached. SaveStopped passes through when the Word
// export is stopped.
void SaveIndex(OutputKind kind, const QString& outputPath, const IndexList& lines, IndexKeyList& keys, SaveView& view,
               WordExporter* word);

// The one place that says how each form is saved, for the window and the command line alike.
// Text and HTML go through the text file writer, into `file` when the caller opened one (and
// committed there), else into a file made at `path`; the HTML page is kept in `keys` while it
// is written. Word goes through `word` to `path`. Returns false when no office can be reached
// (no exporter, or it found none): nothing is written then.
bool WriteIndexAs(OutputKind kind, const IndexList& lines, const QString& path, IndexKeyList& keys, WordExporter* word,
                  AtomicFile* file = nullptr);
// The extension the window's save gives each form: ".Txt", ".htm", ".Doc".
QString SavedExtension(OutputKind kind);
// The form a file name asks for by its extension, in any case: .txt, .htm or .html, .doc.
std::optional<OutputKind> KindForExtension(QStringView extension);
