#pragma once
#include "SaveIndex.h"

#include <QStringList>

// Stands in for the window: records what the save command shows, in order.
class RecordingSaveView : public SaveView {
public:
    void setStatus(const QString& text) override { calls << "status:" + text; }
    void showErrorDialog(const QString& text) override { calls << "error:" + text; }
    void showMessage(const QString& text) override { calls << "message:" + text; }
    QStringList calls;
};
