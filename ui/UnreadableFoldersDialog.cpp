#include "UnreadableFoldersDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

UnreadableFoldersDialog::UnreadableFoldersDialog(const QList<FolderReadFailure>& folders, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("unreadableFoldersDialog"));
    setWindowTitle(QStringLiteral("无法读取的目录"));
    auto* layout = new QVBoxLayout(this);
    auto* caption =
        new QLabel(QStringLiteral("以下%1个目录无法读取，索引中只有读到的部分：").arg(folders.size()), this);
    layout->addWidget(caption);
    list = new QPlainTextEdit(this);
    list->setObjectName(QStringLiteral("unreadableList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    caption->setBuddy(list);
    list->setAccessibleName(QStringLiteral("无法读取的目录"));
    // Names from the disk are shown as text, one folder a line with its reason.
    QStringList lines;
    for (const FolderReadFailure& f : folders)
        lines << QStringLiteral("%1：%2%3")
                     .arg(f.path, f.reason, f.partial ? QStringLiteral("（只读到一部分）") : QString());
    list->setPlainText(lines.join(u'\n'));
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 320);
}
