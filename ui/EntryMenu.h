#pragma once
#include <QAction>
#include <QMenu>
#include <QString>

// The context menu of a row that stands for a file or folder, the same in every list of the
// program: 打开, 打开所在文件夹, 复制路径, each action named for tests and tools.
template <typename Receiver>
QMenu* MakeEntryMenu(QWidget* parent, const char* objectName, const QString& accessibleName, Receiver* receiver,
                     void (Receiver::*open)(), void (Receiver::*showInFolder)(), void (Receiver::*copyPath)()) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(objectName));
    menu->setAccessibleName(accessibleName);
    const struct {
        const char16_t* caption;
        const char* name;
        void (Receiver::*action)();
    } actions[] = {
        {u"打开", "openAction", open},
        {u"打开所在文件夹", "showInFolderAction", showInFolder},
        {u"复制路径", "copyPathAction", copyPath},
    };
    for (const auto& a : actions) {
        QAction* action = menu->addAction(QString::fromUtf16(a.caption));
        action->setObjectName(QLatin1String(a.name));
        QObject::connect(action, &QAction::triggered, receiver, a.action);
    }
    return menu;
}
