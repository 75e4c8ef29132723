#pragma once
#include "IndexView.h"

// A window that shows nothing, for runs whose lists are all a test needs.
class QuietIndexView : public IndexView {
public:
    void clearList() override {}
    void showMessage(const QString& text) override { lastMessage = text; }
    void setStatus(const QString&) override {}
    void appendLines(const IndexList&) override {}
    QString lastMessage;
};
