/*
 * Builds a fixed-size dialog from hand-placed coordinates and fills it before it is shown. The
 * constructor creates the controls with built-in notes in Memo1, centres the dialog and calls
 * FormCreate() last, which writes the version and, when the root folder holds a Readme.txt, puts
 * its text over those notes. Errors raised there are reported through the DialogService passed in,
 * which is held by reference and must outlive the dialog.
 */
#include "TAboutBox.h"
#include "AppSetup.h"
#include "DialogService.h"
#include "PathServices.h"
#include "ReadmeText.h"
#include "VersionInfo.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int ClientWidth = 443;
constexpr int ClientHeight = 395;

const char* const InitialNotes =
    "1.0.0 能够索引的文件属性可以是只读、归档、正常和子\n"
    "目录，不能包含隐藏、系统、临时、连接档属性。输出为\n"
    "文本文件。\n";

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

TAboutBox::TAboutBox(const QString& rootFolder, DialogService& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(15);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);

    // Raised inner bevel inside a lowered outer one.
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, ClientWidth - 16, 185);
    // Panel1 is 427 by 185, so this leaves a one-pixel rim of it visible and makes inner 425 by
    // 183; the labels below are placed in inner's coordinates.
    auto* inner = new QFrame(Panel1);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setGeometry(1, 1, Panel1->width() - 2, Panel1->height() - 2);

    ProgramIcon = Named(new QLabel(inner), "ProgramIcon");
    ProgramIcon->setGeometry(8, 8, 82, 87);
    ProgramIcon->setScaledContents(true);
    // Comes before the pixmap is loaded, since a ":/" path finds only resources registered by
    // then.
    InitUiResources();
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/vellomar/ProgramIcon.gif")));
    ProgramIcon->setAccessibleName(QStringLiteral("Vellomar"));

    ss = Named(new QLabel(QStringLiteral("Vellomar"), inner), "ss");
    ss->setGeometry(104, 16, 110, 20);
    Version = Named(new QLabel(inner), "Version");
    Version->setGeometry(220, 16, inner->width() - 228, 20);

    Label1 = Named(new QLabel(QStringLiteral("版本说明："), inner), "Label1");
    Label1->setGeometry(8, inner->height() - 28, 120, 20);

    Memo1 = Named(new QPlainTextEdit(this), "Memo1");
    Memo1->setGeometry(8, 8 + 185 + 4, ClientWidth - 16, 147);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QString::fromUtf8(InitialNotes));
    Label1->setBuddy(Memo1);

    OKButton = Named(new QPushButton(QStringLiteral("ok"), this), "OKButton");
    OKButton->setGeometry(ClientWidth - 8 - 75, ClientHeight - 8 - 30, 75, 30);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // rect().center() is (221, 197) for 443 by 395, so an available area of 1920 by 1080 at the
    // origin puts the dialog at (738, 342).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate(rootFolder);
}

// The version is set before the file is read, so a read error still leaves it shown, with
// InitialNotes in Memo1.
void TAboutBox::FormCreate(const QString& rootFolder) {
    RunGuarded(dialogs_, parentWidget(), [&] {
        Version->setText(QStringLiteral("版本：") + GetVersionText());
        const QString readme = paths::WithTrailingSeparator(rootFolder) + QStringLiteral("Readme.txt");
        // Only a regular file counts; a folder, pipe or device of that name is ignored.
        if (const std::optional<QString> notes = ReadmeNotes(readme)) Memo1->setPlainText(*notes);
    });
}

void TAboutBox::OKButtonClick() {}
