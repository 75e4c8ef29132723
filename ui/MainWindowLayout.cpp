// The window's controls, their captions, sizes and defaults, and which handler each event
// reaches. The handlers themselves are in MainWindow.cpp.
#include "IndexListModel.h"
#include "MainWindow.h"
#include "SelectableKinds.h"
#include "ChoiceGroup.h"
#include "EntryMenu.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 862;
constexpr int ClientHeight = 468;
constexpr int Panel1Width = 576;

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QGroupBox* FixedGroup(const QString& caption, int height, const char* name, QWidget* parent) {
    auto* box = Named(new QGroupBox(caption, parent), name);
    if (height > 0) box->setFixedHeight(height);
    return box;
}

QCheckBox* Check(const QString& caption, bool checked, const char* name, QWidget* parent) {
    auto* box = Named(new QCheckBox(caption, parent), name);
    box->setChecked(checked);
    return box;
}

// A one-line edit with a "改变" button at its right, filling a 50-high group box. The edit
// is named after the group for assistive tools, as its only label is the group's caption.
void EditRow(QGroupBox* group, QLineEdit* edit, QPushButton* button) {
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 0, 6, 3);
    row->setSpacing(4);
    edit->setAccessibleName(group->title());
    button->setAccessibleDescription(group->title());
    row->addWidget(edit, 1);
    row->addWidget(button);
}

void PaintBackground(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace

void MainWindow::createControls() {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Vellomar"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(16);
    setFont(font);

    auto* client = new QHBoxLayout(this);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);

    optionsPanel = Named(new QWidget(this), "optionsPanel");
    optionsPanel->setFixedWidth(Panel1Width);
    resultPanel = Named(new QWidget(this), "resultPanel");
    client->addWidget(optionsPanel);
    client->addWidget(resultPanel, 1);

    auto* left = new QVBoxLayout(optionsPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    toolBar = Named(new QToolBar(optionsPanel), "toolBar");
    toolBar->setMovable(false);
    // The style paints tool bars itself; only a style sheet gets the silver through.
    toolBar->setStyleSheet(QStringLiteral("QToolBar#toolBar { background: silver; border: none; }"));
    auto toolButton = [this, &font](const QString& caption, const char* name) {
        auto* button = Named(new QToolButton(toolBar), name);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The tool bar's style sheet would otherwise give the buttons the style's own font.
        button->setFont(font);
        toolBar->addWidget(button);
        return button;
    };
    startButton = toolButton(QStringLiteral("开始索引"), "startButton");
    QPalette green = startButton->palette();
    green.setColor(QPalette::ButtonText, QColor(0x00, 0x80, 0x00));
    startButton->setPalette(green);
    saveButton = toolButton(QStringLiteral("保存索引"), "saveButton");
    catalogButton = toolButton(QStringLiteral("目录库"), "catalogButton");
    catalogButton->setAccessibleDescription(QStringLiteral("搜索和比较存入目录库的所有磁盘"));
    aboutButton = toolButton(QStringLiteral("关于"), "aboutButton");
    left->addWidget(toolBar);

    rootGroup = FixedGroup(QStringLiteral("欲建立索引的总目录"), 50, "rootGroup", optionsPanel);
    rootEdit = Named(new QLineEdit(rootGroup), "rootEdit");
    rootChooseButton = Named(new QPushButton(QStringLiteral("改变"), rootGroup), "rootChooseButton");
    EditRow(rootGroup, rootEdit, rootChooseButton);
    left->addWidget(rootGroup);

    outputGroup = FixedGroup(QStringLiteral("输出文件名及路径"), 50, "outputGroup", optionsPanel);
    outputEdit = Named(new QLineEdit(outputGroup), "outputEdit");
    outputChooseButton = Named(new QPushButton(QStringLiteral("改变"), outputGroup), "outputChooseButton");
    EditRow(outputGroup, outputEdit, outputChooseButton);
    left->addWidget(outputGroup);

    attributeGroup = FixedGroup(QStringLiteral("被索引的文件属性"), 63, "attributeGroup", optionsPanel);
    {
        auto* grid = new QGridLayout(attributeGroup);
        // Ten boxes share 576 pixels: no room for wide gaps.
        grid->setContentsMargins(4, 0, 2, 2);
        grid->setHorizontalSpacing(1);
        grid->setVerticalSpacing(0);
        // One box per selectable kind, captioned and set as the table says, named after its
        // --allow word; the last shares the column of "子目录".
        int column = 0;
        for (const SelectableKind& row : SelectableKinds) {
            const QByteArray name = QByteArray(row.cliWord.data(), static_cast<qsizetype>(row.cliWord.size())) + "Box";
            QCheckBox* box = Check(QString::fromUtf16(row.caption), row.defaultOn, name.constData(), attributeGroup);
            attributeBoxes.emplace_back(row.kind, box);
            if (&row != &SelectableKinds.back()) grid->addWidget(box, 0, column++, 2, 1);
        }
        grid->setColumnStretch(column, 1);
        subfoldersBox = Check(QStringLiteral("子目录"), true, "subfoldersBox", attributeGroup);
        grid->addWidget(subfoldersBox, 0, column + 1);
        grid->addWidget(attributeBoxes.back().second, 1, column + 1);
    }
    left->addWidget(attributeGroup);

    typeGroup = FixedGroup(QStringLiteral("被索引的文件类型"), 63, "typeGroup", optionsPanel);
    {
        auto* row = new QHBoxLayout(typeGroup);
        row->setContentsMargins(6, 0, 6, 2);
        row->setSpacing(6);
        allFilesBox = Check(QStringLiteral("所有文件"), true, "allFilesBox", typeGroup);
        txtFilesBox = Check(QStringLiteral("txt文件"), false, "txtFilesBox", typeGroup);
        docFilesBox = Check(QStringLiteral("doc文件"), false, "docFilesBox", typeGroup);
        htmlFilesBox = Check(QStringLiteral("html文件"), false, "htmlFilesBox", typeGroup);
        for (QCheckBox* box : {allFilesBox, txtFilesBox, docFilesBox, htmlFilesBox}) row->addWidget(box);
        row->addStretch(1);
        auto* labelled = new QVBoxLayout;
        labelled->setSpacing(0);
        otherExtensionLabel = Named(new QLabel(QStringLiteral("其它扩展名文件"), typeGroup), "otherExtensionLabel");
        otherExtensionEdit = Named(new QLineEdit(typeGroup), "otherExtensionEdit");
        otherExtensionEdit->setFixedWidth(130);
        otherExtensionLabel->setBuddy(otherExtensionEdit);
        labelled->addWidget(otherExtensionLabel);
        labelled->addWidget(otherExtensionEdit);
        row->addLayout(labelled);
    }
    left->addWidget(typeGroup);

    outputOptionsGroup = FixedGroup(QStringLiteral("输出选项"), 0, "outputOptionsGroup", optionsPanel);
    {
        auto* row = new QHBoxLayout(outputOptionsGroup);
        row->setContentsMargins(6, 2, 6, 6);
        row->setSpacing(8);
        outputKindGroup = Named(new ChoiceGroup(QStringLiteral("输出文件类型"),
                                                {QStringLiteral("保存为Txt文件"), QStringLiteral("保存为Html文件"),
                                                 QStringLiteral("保存为Word文件")},
                                                outputOptionsGroup),
                                "outputKindGroup");
        numberingGroup = Named(new ChoiceGroup(QStringLiteral("索引项加序号"),
                                               {QStringLiteral("所有连续编号"), QStringLiteral("不加编号"),
                                                QStringLiteral("每项分目录分别编号")},
                                               outputOptionsGroup),
                               "numberingGroup");
        const QColor mediumGrey(0xA0, 0xA0, 0xA4);
        for (ChoiceGroup* group : {outputKindGroup, numberingGroup}) {
            PaintBackground(group, mediumGrey);
            group->setItemIndex(0);
            row->addWidget(group, 1);
        }
        auto* boxes = new QVBoxLayout;
        stripExtensionBox = Check(QStringLiteral("索引项去扩展名"), false, "stripExtensionBox", outputOptionsGroup);
        showAttributesBox = Check(QStringLiteral("索引项文件属性"), false, "showAttributesBox", outputOptionsGroup);
        boxes->addStretch(1);
        boxes->addWidget(stripExtensionBox);
        boxes->addWidget(showAttributesBox);
        boxes->addStretch(1);
        row->addLayout(boxes);
    }
    left->addWidget(outputOptionsGroup, 1);

    auto* right = new QVBoxLayout(resultPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    resultList = Named(new QListView(resultPanel), "resultList");
    resultModel = new IndexListModel(resultList);
    resultList->setModel(resultModel);
    // Uniform rows let the view lay out a million lines without measuring each.
    resultList->setUniformItemSizes(true);
    resultList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultList->setAccessibleName(QStringLiteral("索引"));
    // Enter or a double click opens the line's file or folder; the menu (also from the menu key
    // or Shift+F10) offers the rest.
    resultList->setContextMenuPolicy(Qt::CustomContextMenu);
    entryMenu = MakeEntryMenu(resultList, "entryMenu", QStringLiteral("索引项操作"), this, &MainWindow::openSelected,
                              &MainWindow::showSelectedInFolder, &MainWindow::copySelectedPath);
    resultList->viewport()->installEventFilter(this);
    resultList->installEventFilter(this);
    right->addWidget(resultList, 1);
    statusBar = Named(new QStatusBar(resultPanel), "statusBar");
    statusBar->setSizeGripEnabled(false);
    // The status line's first text is the program's own placeholder, meant as it is.
    statusLabel = Named(new QLabel(statusBar), "statusLabel");
    // Status texts may carry names from the disk: never read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAccessibleDescription(QStringLiteral("状态"));
    setStatus(QStringLiteral("1212212"));
    statusBar->addWidget(statusLabel, 1);
    unreadableButton = Named(new QToolButton(statusBar), "unreadableButton");
    unreadableButton->setAutoRaise(true);
    unreadableButton->hide();
    statusBar->addPermanentWidget(unreadableButton);
    connect(unreadableButton, &QToolButton::clicked, this, &MainWindow::showUnreadableFolders);
    right->addWidget(statusBar);

    // A fixed border that keeps its minimise and maximise buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // A folder dropped anywhere on the window becomes the root (MainWindow::dropEvent); the edits
    // would otherwise take the drop as text.
    for (QLineEdit* edit : {rootEdit, outputEdit, otherExtensionEdit}) edit->setAcceptDrops(false);
    applyWindowState();
    move(309, 281);
}

void MainWindow::connectSignals() {
    connect(startButton, &QToolButton::clicked, this, &MainWindow::startIndexing);
    connect(saveButton, &QToolButton::clicked, this, &MainWindow::saveIndex);
    connect(aboutButton, &QToolButton::clicked, this, &MainWindow::showAbout);
    connect(catalogButton, &QToolButton::clicked, this, &MainWindow::showCatalog);
    connect(rootChooseButton, &QPushButton::clicked, this, &MainWindow::chooseRootFolder);
    connect(outputChooseButton, &QPushButton::clicked, this, &MainWindow::chooseOutputFile);
    // textChanged, not textEdited: a change made by code fires the handler too, and setting
    // the text an edit already holds fires nothing.
    connect(rootEdit, &QLineEdit::textChanged, this, &MainWindow::rootChanged);
    connect(resultList->selectionModel(), &QItemSelectionModel::currentChanged, this, &MainWindow::updateListHint);
    connect(resultList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateListHint);
    // activated: a double click, or Enter, as the platform has it.
    connect(resultList, &QListView::activated, this, &MainWindow::openSelected);
    connect(resultList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (resultList->currentIndex().isValid() && !isBusy())
            entryMenu->popup(resultList->viewport()->mapToGlobal(at));
    });
}

// In the normal state the client keeps 862 x 468 and its edges cannot be dragged; when
// the window system maximises it, the limit is lifted so resultPanel and the list take the
// extra width while optionsPanel keeps its own.
void MainWindow::applyWindowState() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setMinimumSize(ClientWidth, ClientHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(ClientWidth, ClientHeight);
    }
}
