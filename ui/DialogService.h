#pragma once
#include "AppError.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

class QDialog;
class QWidget;

enum class MessageIcon { None, Error };

// What the save dialog is opened with; the window keeps one as its saveDialogSettings.
struct SaveDialogSettings {
    QString title;
    QStringList filters;    // "name (*.a *.b)" entries
    int filterIndex = 0;    // selected at opening
    QString defaultSuffix;  // added to a name typed without one
    QString fileName;
    QString initialDir;
};

// Every dialog and message box the windows open goes through this, so tests can answer
// them without a modal window.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Directory chooser opening on `start`; nullopt when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& start) = 0;
    // Save dialog; the chosen file name, nullopt when cancelled.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const SaveDialogSettings& settings) = 0;
    // A message box with one "OK" button.
    virtual void showMessageBox(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) = 0;
    // A question with `accept` and "取消" as its buttons, "取消" the default; true for `accept`.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) = 0;
    // Shows `dialog` modally and returns its result.
    virtual int execModal(QDialog& dialog) = 0;

    // The box for errors no handler foresees: application title, error icon, one OK, and
    // a closing "." when the text ends in a character that sorts after ".".
    void showDefaultError(QWidget* parent, const QString& text);
};

// `text` with "." appended when its last character comes after "." in code order.
QString WithClosingDot(const QString& text);

// Runs `action`; an error that escapes it is shown in the default error box, so no
// exception crosses the event loop and the window stays usable.
template <typename Action>
void RunGuarded(DialogService& dialogs, QWidget* parent, Action&& action) {
    try {
        action();
    } catch (const AppError& e) {
        dialogs.showDefaultError(parent, e.text());
    } catch (const std::exception& e) {
        dialogs.showDefaultError(parent, QString::fromLocal8Bit(e.what()));
    }
}
