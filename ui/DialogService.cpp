/*
 * Puts an error text in the default error box, ending it with a dot where one is due.
 */
#include "DialogService.h"
#include "AppSetup.h"

QString WithClosingDot(const QString& text) {
    if (!text.isEmpty() && text.back() > QChar(u'.')) return text + u'.';
    return text;
}

void DialogService::showDefaultError(QWidget* parent, const QString& text) {
    showMessageBox(parent, ApplicationTitle(), WithClosingDot(text), MessageIcon::Error);
}
