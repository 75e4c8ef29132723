#include "DesktopService.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

bool QtDesktopService::open(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool QtDesktopService::showInFolder(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // A short wait: a file manager that is there answers at once, and the window must not hang
    // on a bus that does not.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return open(QFileInfo(path).absolutePath());
}

void QtDesktopService::copyPath(const QString& path) { QGuiApplication::clipboard()->setText(path); }
