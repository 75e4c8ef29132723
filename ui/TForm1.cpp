#include "TForm1.h"
#include "AppSetup.h"
#include "BusyCursor.h"
#include "IndexBuilder.h"
#include "IndexListModel.h"
#include "PathServices.h"
#include "QtDialogService.h"
#include "RunInputBlocker.h"
#include "TAboutBox.h"
#include "TRadioGroup.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolTip>

using K = TAttributeKind;

TForm1::TForm1(std::shared_ptr<DialogService> dialogs, std::unique_ptr<WordExporter> word, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs ? std::move(dialogs) : std::make_shared<QtDialogService>()),
      word_(std::move(word)) {
    CreateControls();
    SaveDialog1.title = QStringLiteral("哈哈哈哈");
    SaveDialog1.filters = {QStringLiteral("文本文件 (*.txt)"), QStringLiteral("网页文件 (*.html *.htm)"),
                           QStringLiteral("word文件 (*.doc)"), QStringLiteral("所有文件 (*)")};
    SaveDialog1.filterIndex = 0;
    SaveDialog1.defaultSuffix = QStringLiteral("txt");
    SaveDialog1.fileName = QStringLiteral("索引文件");
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate() {
    RootFolder = QDir::currentPath();
    OutputFileName = QStringLiteral("索引文件.Txt");
    Edit2->setText(paths::WithTrailingSeparator(RootFolder) + OutputFileName);
    IndexKeys.clear();
    IndexLines.clear();
    // Edit1 starts empty, so this is a change and Edit1Change recomputes the same Edit2.
    Edit1->setText(RootFolder);
    AllowedAttributes = ReadAttributeOptions(attributeBoxes());
}

void TForm1::FormDestroy() {
    // The list view reads IndexLines; it must forget them before they go.
    ListBox1Items->clear();
    IndexKeys.clear();
    IndexLines.clear();
}

AttributeBoxes TForm1::attributeBoxes() const {
    AttributeBoxes b;
    b.ReadOnly = CheckBox7->isChecked();
    b.Archive = CheckBox11->isChecked();
    b.Normal = CheckBox12->isChecked();
    b.Hidden = CheckBox5->isChecked();
    b.System = CheckBox4->isChecked();
    b.Sparse = CheckBox3->isChecked();
    b.Compressed = CheckBox15->isChecked();
    b.Encrypted = CheckBox16->isChecked();
    b.NotIndexed = CheckBox2->isChecked();
    return b;
}

TIndexOptions TForm1::readIndexOptions() const {
    TIndexOptions o;
    o.IncludeSubfolders = CheckBox10->isChecked();
    o.StripExtension = CheckBox18->isChecked();
    o.ShowAttributes = CheckBox17->isChecked();
    o.Numbering = static_cast<TNumbering>(RadioGroup2->itemIndex());
    o.AllFiles = CheckBox14->isChecked();
    o.TxtFiles = CheckBox8->isChecked();
    o.DocFiles = CheckBox9->isChecked();
    o.HtmlFiles = CheckBox13->isChecked();
    o.OtherExtension = LabeledEdit1->text();
    o.AllowedAttributes = AllowedAttributes;
    return o;
}

bool TForm1::isBusy() const { return false; }

void TForm1::waitUntilIdle() {}

QString TForm1::statusText() const { return StatusBar1Panel->text(); }

// View operations.

void TForm1::clearList() {
    ListBox1Items->clear();
    ListBox1->setToolTip(QString());
}

void TForm1::showMessage(const QString& text) {
    dialogs_->showMessageBox(this, ApplicationTitle(), text, MessageIcon::None);
}

void TForm1::setStatus(const QString& text) { StatusBar1Panel->setText(text); }

void TForm1::appendLines(const IndexList& lines) { ListBox1Items->showLines(lines); }

void TForm1::progress(qint64 foldersVisited, qint64 filesAdmitted) {
    setStatus(QStringLiteral("正在索引：已访问%1个目录，已收录%2个文件").arg(foldersVisited).arg(filesAdmitted));
    RunInputBlocker::keepAlive();
}

void TForm1::showErrorDialog(const QString& text) {
    dialogs_->showMessageBox(this, QStringLiteral("Error"), text, MessageIcon::Error);
}

// Handlers.

void TForm1::BitBtn1Click() {
    RunGuarded(*dialogs_, this, [this] {
        BusyCursor busy;
        RunInputBlocker blocker;
        try {
            BuildIndex(Edit1->text(), readIndexOptions(), *this, IndexLines, IndexKeys);
        } catch (...) {
            // A run that ends by an error leaves the status line as it began.
            if (statusText().startsWith(QStringLiteral("正在索引"))) setStatus(QStringLiteral("正在索引"));
            throw;
        }
    });
}

void TForm1::BitBtn2Click() {
    RunGuarded(*dialogs_, this, [this] {
        BusyCursor busy;
        SaveIndex(static_cast<TOutputKind>(RadioGroup1->itemIndex()), Edit2->text(), IndexLines, IndexKeys, *this,
                  word_.get());
    });
}

void TForm1::BitBtn4Click() {
    RunGuarded(*dialogs_, this, [this] {
        TAboutBox AboutBox(RootFolder, *dialogs_, this);
        dialogs_->execModal(AboutBox);
    });
}

void TForm1::Button2Click() {
    RunGuarded(*dialogs_, this, [this] {
        if (auto chosen = dialogs_->chooseFolder(this, RootFolder)) RootFolder = *chosen;
        Edit1->setText(RootFolder);
    });
}

void TForm1::Button3Click() {
    RunGuarded(*dialogs_, this, [this] {
        SaveDialog1.initialDir = Edit1->text();
        if (auto chosen = dialogs_->chooseSaveFile(this, SaveDialog1)) Edit2->setText(*chosen);
    });
}

void TForm1::Edit1Change() {
    // "/" is the only separator; the name is everything after the last one.
    const QString output = Edit2->text();
    OutputFileName = output.mid(output.lastIndexOf(u'/') + 1);
    Edit2->setText(paths::WithTrailingSeparator(Edit1->text()) + OutputFileName);
}

void TForm1::ListBox1Click() {
    const QModelIndex focused = ListBox1->currentIndex();
    ListBox1->setToolTip(focused.isValid() ? ListBox1Items->lineAt(focused.row()) : QString());
}

void TForm1::updateAllowed(TAttributeKind kind, const QCheckBox* box) {
    AllowedAttributes.set(kind, box->isChecked());
}

void TForm1::CheckBox7Click() { updateAllowed(K::ReadOnly, CheckBox7); }
void TForm1::CheckBox11Click() { updateAllowed(K::Archive, CheckBox11); }
void TForm1::CheckBox12Click() { updateAllowed(K::Normal, CheckBox12); }
void TForm1::CheckBox5Click() { updateAllowed(K::Hidden, CheckBox5); }
void TForm1::CheckBox4Click() { updateAllowed(K::System, CheckBox4); }
void TForm1::CheckBox3Click() { updateAllowed(K::Sparse, CheckBox3); }
void TForm1::CheckBox15Click() { updateAllowed(K::Compressed, CheckBox15); }
void TForm1::CheckBox16Click() { updateAllowed(K::Encrypted, CheckBox16); }
void TForm1::CheckBox2Click() { updateAllowed(K::NotIndexed, CheckBox2); }

// The list's hint is the focused line wherever the pointer is over the list, not the line
// under the pointer.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (ListBox1->toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), ListBox1->toolTip(), ListBox1->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) ApplyWindowState();
    QWidget::changeEvent(event);
}
