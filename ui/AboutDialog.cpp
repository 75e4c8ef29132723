/*
 * Builds a fixed-size window in code, at pixel positions, and fills it in two stages. The
 * constructor first makes the widgets and puts in built-in notes, then calls
 * showVersionAndNotes(), which sets the version and replaces those notes if a readme yields any.
 * Because that second stage runs under RunGuarded, after each widget exists, an error there still
 * leaves a complete window.
 */
#include "AboutDialog.h"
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

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

AboutDialog::AboutDialog(const QString& rootFolder, DialogService& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    // The size is in pixels, as the geometry below is, so the text keeps its proportion to the
    // fixed boxes. Child widgets inherit this font.
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(15);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);

    // Raised inner bevel inside a lowered outer one.
    infoPanel = Named(new QFrame(this), "infoPanel");
    infoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    infoPanel->setGeometry(8, 8, ClientWidth - 16, 185);
    auto* inner = new QFrame(infoPanel);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setGeometry(1, 1, infoPanel->width() - 2, infoPanel->height() - 2);

    programIcon = Named(new QLabel(inner), "programIcon");
    programIcon->setGeometry(8, 8, 82, 87);
    programIcon->setScaledContents(true);
    // Must come before the pixmap is loaded, since a ":/" path resolves only once its resource is
    // registered.
    InitUiResources();
    programIcon->setPixmap(QPixmap(QStringLiteral(":/vellomar/ProgramIcon.gif")));
    programIcon->setAccessibleName(QStringLiteral("Vellomar"));

    programName = Named(new QLabel(QStringLiteral("Vellomar"), inner), "programName");
    programName->setGeometry(104, 16, 110, 20);
    versionLabel = Named(new QLabel(inner), "versionLabel");
    versionLabel->setGeometry(220, 16, inner->width() - 228, 20);

    notesLabel = Named(new QLabel(QStringLiteral("版本说明："), inner), "notesLabel");
    notesLabel->setGeometry(8, inner->height() - 28, 120, 20);

    notesEdit = Named(new QPlainTextEdit(this), "notesEdit");
    notesEdit->setGeometry(8, 8 + 185 + 4, ClientWidth - 16, 147);
    notesEdit->setReadOnly(true);
    notesEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notesEdit->setPlainText(QString::fromUtf8(InitialNotes));
    notesLabel->setBuddy(notesEdit);

    okButton = Named(new QPushButton(QStringLiteral("ok"), this), "okButton");
    // Placed from the bottom right corner: x = 443 - 8 - 75 = 360, y = 395 - 8 - 30 = 357, which
    // is 13 pixels below the notes, ending at 344.
    okButton->setGeometry(ClientWidth - 8 - 75, ClientHeight - 8 - 30, 75, 30);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    showVersionAndNotes(rootFolder);
}

void AboutDialog::showVersionAndNotes(const QString& rootFolder) {
    RunGuarded(dialogs_, parentWidget(), [&] {
        // Set before the readme is touched, so an error in reading it does not cost the version
        // text.
        versionLabel->setText(QStringLiteral("版本：") + GetVersionText());
        const QString readme = paths::WithTrailingSeparator(rootFolder) + QStringLiteral("Readme.txt");
        // Only a regular file counts; a folder, pipe or device of that name is ignored.
        if (const std::optional<QString> notes = ReadmeNotes(readme)) notesEdit->setPlainText(*notes);
    });
}
