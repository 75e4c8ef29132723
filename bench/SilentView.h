#pragma once
#include "IndexView.h"

#include <QString>

// A view that shows nothing; it only remembers the last message so that the benchmark can
// tell a refused root from a finished run.
class SilentView : public IndexView {
public:
    void clearList() override {}
    void showMessage(const QString& text) override { message = text; }
    void setStatus(const QString& text) override { status = text; }
    void appendLines(const IndexList&) override {}

    QString message;
    QString status;
};
