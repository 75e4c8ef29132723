#pragma once
#include "IndexList.h"

#include <QString>

// The output type; the values are the radio group's item indexes.
enum class TOutputKind { OutText = 0, OutHtml = 1, OutWord = 2 };

// What the save command needs from the window.
class SaveView {
public:
    virtual ~SaveView() = default;
    virtual void setStatus(const QString& text) = 0;
    // The error-type dialog (title "Error", error icon, one "OK") with `text`.
    virtual void showErrorDialog(const QString& text) = 0;
};

// Drives the office suite. Returns false when no office can be reached (the caller then
// tells the user "word可能未安装"); throws AppError for any failure after connecting.
class WordExporter {
public:
    virtual ~WordExporter() = default;
    virtual bool SaveAsWordDocument(const QString& fileName, const IndexList& lines) = 0;
};

// The save command behind "保存索引". `outputPath` is the text of the output edit. Errors
// that are not foreseen (a file that cannot be created or written) are thrown as AppError
// before the status line is set. `word` may be null when no exporter is wired; the Word form
// then answers as when no office can be reached.
void SaveIndex(TOutputKind kind, const QString& outputPath, const IndexList& lines, IndexList& keys,
               SaveView& view, WordExporter* word);
