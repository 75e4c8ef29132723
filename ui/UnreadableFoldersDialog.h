#pragma once
#include "IndexSession.h"

#include <QDialog>

class QPlainTextEdit;

// The folders the last run could not read, each with the system's reason: what the status
// line's "N个目录无法读取" opens.
class UnreadableFoldersDialog : public QDialog {
    Q_OBJECT
public:
    UnreadableFoldersDialog(const QList<FolderReadFailure>& folders, QWidget* parent = nullptr);

    QPlainTextEdit* list = nullptr;
};
