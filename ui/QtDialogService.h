#pragma once
#include "DialogService.h"

// The real dialogs: Qt's own file dialogs and message boxes, shown modally. While one is
// open the arrow cursor replaces a busy cursor, so the user can answer it.
class QtDialogService : public DialogService {
public:
    std::optional<QString> chooseFolder(QWidget* parent, const QString& start) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const SaveDialogSettings& settings) override;
    void showMessageBox(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) override;
    int execModal(QDialog& dialog) override;
};
