#pragma once
#include "SaveIndex.h"

#include <QString>

// The Word export through LibreOffice. The UNO work runs in the helper program
// vellomar-office (see office/), started here for each export: this side links nothing of the
// office, so the window starts where no office is installed, and an office that hangs or
// crashes only ever takes the helper down. The helper gets the lines on its input and reports
// through its exit code (office/protocol/OfficeProtocol.h); the time limits below keep the
// window from waiting for ever. The helper is watched through QProcess's signals in an event
// loop of the calling thread, so the process needs a QCoreApplication; any thread will do.
class OfficeWordExporter : public WordExporter {
public:
    struct Limits {
        int connectSeconds = 60;       // reaching or starting an office
        int helperStartSeconds = 15;   // the helper's own start, on top of connectSeconds
        int exportSeconds = 120;       // the rest of the export, plus...
        double exportMsPerLine = 3.0;  // ...this much for each line
    };

    // `helperPath` empty: the installed vellomar-office, else the one beside the running
    // program (OfficeHelperPath).
    explicit OfficeWordExporter(QString helperPath = QString());
    OfficeWordExporter(QString helperPath, Limits limits);

    // False when no office can be reached (no helper, no office, no answer in time): nothing
    // is written then. AppError with the office's text for a failure after connecting, and
    // when the export runs past its time limit (the helper is stopped then).
    bool SaveAsWordDocument(const QString& fileName, const IndexList& lines) override;

private:
    QString helperPath_;
    Limits limits_;
};
