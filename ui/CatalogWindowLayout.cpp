// The catalog window's controls, their captions and accessible names, and which handler each
// event reaches. The handlers are in CatalogWindow.cpp.
#include "CatalogSearchModel.h"
#include "CatalogWindow.h"
#include "ComparisonModel.h"
#include "EntryMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The object name lets findChild and style sheets reach the widget. Handing the widget back in its
// own type allows a control to be made, named and assigned in one expression. With an empty
// accessible name the call is skipped, which leaves the name Qt derives itself, such as a button's
// caption.
template <typename W>
W* Named(W* widget, const char* name, const QString& accessible = QString()) {
    widget->setObjectName(QLatin1String(name));
    if (!accessible.isEmpty()) widget->setAccessibleName(accessible);
    return widget;
}

// Builds a read-only table whose unit is the whole row, one selected at a time. The caller sets
// the model first and the column widths after it, because a header without a model has no sections
// to resize.
QTableView* Table(QWidget* parent, const char* name, const QString& accessible) {
    auto* view = Named(new QTableView(parent), name, accessible);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Otherwise Tab would step from cell to cell, and a keyboard user would have to walk through
    // the table to get out of it.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Fixed row heights let the view place a million rows without measuring each.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One line of text plus six pixels. The font is measured once, here, so a later font change
    // does not alter the row height.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    // A row is one line high, so long text is cut with an ellipsis rather than wrapped onto lines
    // that would not show.
    view->setWordWrap(false);
    return view;
}

// A line edit with its label, the label naming it for assistive tools.
QLineEdit* LabelledEdit(QHBoxLayout* row, QWidget* parent, const QString& caption, const char* name,
                        const QString& placeholder, int width) {
    auto* label = new QLabel(caption, parent);
    // The caption doubles as the accessible name, so it should carry no mnemonic marker: an &
    // would become part of the name.
    auto* edit = Named(new QLineEdit(parent), name, caption);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit);
    return edit;
}

}  // namespace

// Builds the window from top to bottom: tool bar, splitter with the volume tree beside the two
// pages, status bar. It fills the member pointers that connectSignals uses, so it has to run
// first. The initial texts and ticks are set before those connections exist and therefore start no
// search and change no filter.
void CatalogWindow::createControls() {
    setObjectName(QStringLiteral("catalogWindow"));
    setWindowTitle(QStringLiteral("目录库"));
    resize(1100, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolBar = Named(new QToolBar(this), "catalogToolBar", QStringLiteral("目录库工具栏"));
    toolBar->setMovable(false);
    // Appends to the tool bar, so the order of the calls is the order on screen. The tip is also
    // set as the accessible description, which gives a screen reader the text a mouse user sees on
    // hovering. The accessible name is left to the caption.
    auto button = [this](const QString& caption, const char* name, const QString& tip) {
        auto* b = Named(new QToolButton(toolBar), name);
        b->setText(caption);
        b->setToolTip(tip);
        b->setAccessibleDescription(tip);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // By default a QToolButton takes the focus from Tab but not from a click; this allows
        // both.
        b->setFocusPolicy(Qt::StrongFocus);
        toolBar->addWidget(b);
        return b;
    };
    scanFolderButton =
        button(QStringLiteral("扫描文件夹…"), "scanFolderButton", QStringLiteral("选择一个文件夹，扫描后存入目录库"));
    scanRootButton =
        button(QStringLiteral("扫描当前目录"), "scanRootButton", QStringLiteral("扫描主窗口中欲建立索引的总目录"));
    rescanButton = button(QStringLiteral("重新扫描"), "rescanButton", QStringLiteral("再次扫描所选卷上次扫描的目录"));
    toolBar->addSeparator();
    compareLatestButton =
        button(QStringLiteral("与上次比较"), "compareLatestButton", QStringLiteral("比较所选卷最近的两次扫描"));
    compareButton = button(QStringLiteral("比较所选"), "compareButton", QStringLiteral("比较在列表中选中的两次扫描"));
    toolBar->addSeparator();
    auto* formatLabel = new QLabel(QStringLiteral(" 导出格式 "), toolBar);
    exportFormatCombo = Named(new QComboBox(toolBar), "exportFormatCombo", QStringLiteral("导出格式"));
    formatLabel->setBuddy(exportFormatCombo);
    toolBar->addWidget(formatLabel);
    // In the order of OutputFormat, the index lines left out: the window's formats first.
    for (const auto& [caption, format] : {std::pair{u"文本文件", 1},
                                          {u"网页文件", 2},
                                          {u"Word文件", 3},
                                          {u"CSV表格", 5},
                                          {u"JSON Lines", 4},
                                          {u"报告页", 6}})
        exportFormatCombo->addItem(QString::fromUtf16(caption), format);
    // The format number is the item's data, not its row, so a reader needs currentData() rather
    // than currentIndex(). CSV表格 sits in row 3 with format 5, and JSON Lines in row 4 with format
    // 4; taking row 3 as a format would give Word文件.
    toolBar->addWidget(exportFormatCombo);
    exportButton = button(QStringLiteral("导出…"), "exportButton", QStringLiteral("以主窗口的索引选项导出所选扫描"));
    toolBar->addSeparator();
    removeButton = button(QStringLiteral("删除"), "removeButton", QStringLiteral("从目录库删除所选的扫描或卷"));
    refreshButton = button(QStringLiteral("刷新"), "refreshButton", QStringLiteral("重新读取目录库"));
    layout->addWidget(toolBar);

    splitter = Named(new QSplitter(this), "catalogSplitter");
    volumeTree = Named(new QTreeWidget(splitter), "volumeTree", QStringLiteral("卷和扫描"));
    volumeTree->setColumnCount(6);
    volumeTree->setHeaderLabels({QStringLiteral("卷 / 扫描"), QStringLiteral("状态"), QStringLiteral("挂载点"),
                                 QStringLiteral("最近扫描"), QStringLiteral("文件"), QStringLiteral("字节")});
    // Comparing needs two scans selected together, so Ctrl and Shift must be able to extend the
    // selection.
    volumeTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    volumeTree->setRootIsDecorated(true);
    // Lets the tree take one row's height for the rest instead of measuring them all.
    volumeTree->setUniformRowHeights(true);
    splitter->addWidget(volumeTree);

    pages = Named(new QTabWidget(splitter), "catalogPages", QStringLiteral("目录库页面"));
    searchPage = Named(new QWidget(pages), "searchPage");
    {
        auto* v = new QVBoxLayout(searchPage);
        auto* top = new QHBoxLayout;
        // The &S makes Alt+S move the focus to the edit, through the buddy link set below. The
        // edit gets its accessible name separately, without the marker.
        auto* searchLabel = new QLabel(QStringLiteral("搜索(&S)"), searchPage);
        searchEdit = Named(new QLineEdit(searchPage), "searchEdit", QStringLiteral("搜索"));
        searchEdit->setPlaceholderText(QStringLiteral("名称中的文字，多个词以空格分开"));
        searchEdit->setClearButtonEnabled(true);
        searchLabel->setBuddy(searchEdit);
        wholePathBox = Named(new QCheckBox(QStringLiteral("匹配整个路径"), searchPage), "wholePathBox");
        top->addWidget(searchLabel);
        top->addWidget(searchEdit, 1);
        top->addWidget(wholePathBox);
        v->addLayout(top);

        auto* filters = new QHBoxLayout;
        auto* volumeLabel = new QLabel(QStringLiteral("卷"), searchPage);
        // Starts out empty, as the volumes are known only once the catalog has been read.
        volumeCombo = Named(new QComboBox(searchPage), "volumeCombo", QStringLiteral("卷"));
        volumeLabel->setBuddy(volumeCombo);
        filters->addWidget(volumeLabel);
        filters->addWidget(volumeCombo);
        auto* typeLabel = new QLabel(QStringLiteral("类型"), searchPage);
        typeCombo = Named(new QComboBox(searchPage), "typeCombo", QStringLiteral("类型"));
        // These items carry no data, so the row stands for the choice: 0 everything, 1 txt, 2 doc,
        // 3 html. Code that reads the row depends on this order.
        for (const char16_t* caption : {u"全部", u"txt文件", u"doc文件", u"html文件"})
            typeCombo->addItem(QString::fromUtf16(caption));
        typeLabel->setBuddy(typeCombo);
        filters->addWidget(typeLabel);
        filters->addWidget(typeCombo);
        // The size and date edits have neither validator nor input mask. Since a search can start
        // while one is half typed, whatever reads them must expect text such as "10" on the way to
        // "10M", or an incomplete date.
        minSizeEdit =
            LabelledEdit(filters, searchPage, QStringLiteral("最小"), "minSizeEdit", QStringLiteral("如 10M"), 80);
        maxSizeEdit =
            LabelledEdit(filters, searchPage, QStringLiteral("最大"), "maxSizeEdit", QStringLiteral("如 2G"), 80);
        newerEdit = LabelledEdit(filters, searchPage, QStringLiteral("修改于此日期及以后"), "newerEdit",
                                 QStringLiteral("2026-01-31"), 100);
        olderEdit = LabelledEdit(filters, searchPage, QStringLiteral("修改于此日期以前"), "olderEdit",
                                 QStringLiteral("2026-12-31"), 100);
        filters->addStretch(1);
        v->addLayout(filters);

        resultView = Table(searchPage, "resultView", QStringLiteral("搜索结果"));
        // setModel does not take ownership, so the view is made the model's parent and deletes it.
        resultModel = new CatalogSearchModel(resultView);
        resultView->setModel(resultModel);
        // Must come before sorting is enabled, because setSortingEnabled sorts at once by the
        // column the header indicates. With -1 there is no such column, and the results keep the
        // model's own order until a header is clicked.
        resultView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        resultView->setSortingEnabled(true);
        resultView->setColumnWidth(CatalogSearchModel::Name, 200);
        resultView->setColumnWidth(CatalogSearchModel::Folder, 260);
        resultView->setColumnWidth(CatalogSearchModel::Size, 110);
        resultView->setColumnWidth(CatalogSearchModel::Modified, 150);
        // With this policy the view emits customContextMenuRequested, which connectSignals answers
        // by opening entryMenu.
        resultView->setContextMenuPolicy(Qt::CustomContextMenu);
        v->addWidget(resultView, 1);
        resultCountLabel = Named(new QLabel(searchPage), "resultCountLabel");
        // Qt's default format guesses, and would render text that looks like markup; plain text
        // shows it literally. The other labels whose text changes are set the same way.
        resultCountLabel->setTextFormat(Qt::PlainText);
        v->addWidget(resultCountLabel);
    }
    pages->addTab(searchPage, QStringLiteral("搜索"));

    // Needs resultView to exist. The three handlers act on the current result, so the menu itself
    // carries no row.
    entryMenu = MakeEntryMenu(resultView, "catalogEntryMenu", QStringLiteral("搜索结果操作"), this,
                              &CatalogWindow::openSelected, &CatalogWindow::showSelectedInFolder,
                              &CatalogWindow::copySelectedPath);

    comparePage = Named(new QWidget(pages), "comparePage");
    {
        auto* v = new QVBoxLayout(comparePage);
        // Opens with directions for making a comparison, since there is none to show yet.
        compareTitleLabel = Named(
            new QLabel(QStringLiteral("在左侧选中两次扫描后按“比较所选”，或选中一个卷后按“与上次比较”。"), comparePage),
            "compareTitleLabel");
        compareTitleLabel->setTextFormat(Qt::PlainText);
        compareTitleLabel->setWordWrap(true);
        v->addWidget(compareTitleLabel);
        compareCountsLabel = Named(new QLabel(comparePage), "compareCountsLabel");
        compareCountsLabel->setTextFormat(Qt::PlainText);
        v->addWidget(compareCountsLabel);
        auto* kinds = new QHBoxLayout;
        kinds->addWidget(new QLabel(QStringLiteral("显示："), comparePage));
        // Indexed by the value of ComparisonModel::Change, so the order must match that enum: 0 is
        // addedBox, 5 is unreadableBox. A further kind needs a name here, or the loop would read
        // past the end.
        static const char* const names[] = {"addedBox", "removedBox", "changedBox",
                                            "movedBox", "unknownBox", "unreadableBox"};
        for (int k = 0; k < ComparisonModel::ChangeKinds; ++k) {
            auto* box =
                Named(new QCheckBox(ComparisonModel::kindCaption(static_cast<ComparisonModel::Change>(k)), comparePage),
                      names[k]);
            box->setChecked(true);
            // The position in this list is the kind's number; connectSignals turns it back into a
            // Change.
            changeKindBoxes << box;
            kinds->addWidget(box);
        }
        kinds->addStretch(1);
        // Made by hand because the button helper above would place it in the tool bar; hence the
        // separate description and focus policy.
        exportChangesButton = Named(new QToolButton(comparePage), "exportChangesButton");
        exportChangesButton->setText(QStringLiteral("导出变化…"));
        exportChangesButton->setAccessibleDescription(QStringLiteral("把变化列表存为CSV或JSON Lines文件"));
        exportChangesButton->setFocusPolicy(Qt::StrongFocus);
        kinds->addWidget(exportChangesButton);
        v->addLayout(kinds);
        auto* split = new QSplitter(Qt::Vertical, comparePage);
        changeView = Table(split, "changeView", QStringLiteral("变化"));
        changeModel = new ComparisonModel(changeView);
        changeView->setModel(changeModel);
        changeView->setColumnWidth(ComparisonModel::Kind, 70);
        changeView->setColumnWidth(ComparisonModel::Path, 420);
        changeView->setColumnWidth(ComparisonModel::Size, 110);
        changeView->setColumnWidth(ComparisonModel::Modified, 150);
        folderChangeView = Table(split, "folderChangeView", QStringLiteral("各文件夹的变化"));
        folderChangeModel = new FolderChangeModel(folderChangeView);
        folderChangeView->setModel(folderChangeModel);
        folderChangeView->setColumnWidth(FolderChangeModel::Folder, 360);
        // Adding the views in this order fixes their positions, which the stretch factors below
        // refer to: 0 is the change list, 1 the folder totals. The list gets three parts of the
        // height to the folders' one.
        split->addWidget(changeView);
        split->addWidget(folderChangeView);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 1);
        v->addWidget(split, 1);
    }
    pages->addTab(comparePage, QStringLiteral("比较"));
    splitter->addWidget(pages);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 5);
    // The starting widths add up to the 1100 the window is resized to at the top; the stretch
    // factors come into play when the window's size changes.
    splitter->setSizes({380, 720});
    volumeTree->setColumnWidth(0, 220);
    layout->addWidget(splitter, 1);

    // The window is a plain QWidget, not a QMainWindow, so the status bar has to be placed in the
    // layout like the other parts.
    statusBar = Named(new QStatusBar(this), "catalogStatusBar");
    statusBar->setSizeGripEnabled(true);
    statusLabel = Named(new QLabel(statusBar), "catalogStatusLabel");
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAccessibleDescription(QStringLiteral("状态"));
    statusBar->addWidget(statusLabel, 1);
    layout->addWidget(statusBar);

    searchTimer = new QTimer(this);
    // One pause in typing gives one search; a repeating timer would search again after each
    // interval.
    searchTimer->setSingleShot(true);
    // Typing runs on; the search starts once the keys pause.
    searchTimer->setInterval(120);
}

// Ties the controls to the handlers. createControls must have run and session_ must be set:
// connect with a null object makes no connection and merely logs a warning, so the control would
// silently do nothing.
void CatalogWindow::connectSignals() {
    connect(scanFolderButton, &QToolButton::clicked, this, &CatalogWindow::scanFolder);
    connect(scanRootButton, &QToolButton::clicked, this, &CatalogWindow::scanCurrentRoot);
    connect(rescanButton, &QToolButton::clicked, this, &CatalogWindow::rescanSelected);
    connect(compareLatestButton, &QToolButton::clicked, this, &CatalogWindow::compareWithPrevious);
    connect(compareButton, &QToolButton::clicked, this, &CatalogWindow::compareSelected);
    connect(exportButton, &QToolButton::clicked, this, &CatalogWindow::exportSelected);
    connect(removeButton, &QToolButton::clicked, this, &CatalogWindow::removeSelected);
    connect(refreshButton, &QToolButton::clicked, this, &CatalogWindow::refresh);
    connect(exportChangesButton, &QToolButton::clicked, this, &CatalogWindow::exportChanges);
    // Which actions make sense depends on the selected volume or scans, so they are worked out
    // again when the selection changes.
    connect(volumeTree, &QTreeWidget::itemSelectionChanged, this, &CatalogWindow::updateActions);

    // Starting a running timer restarts it, so keys at 0, 50 and 100 ms lead to one search at 220
    // ms. The empty qOverload picks the start() without arguments, which keeps the interval set in
    // createControls.
    connect(searchEdit, &QLineEdit::textChanged, searchTimer, qOverload<>(&QTimer::start));
    // Enter does not wait for the timer.
    connect(searchEdit, &QLineEdit::returnPressed, this, &CatalogWindow::searchNow);
    for (QLineEdit* edit : {minSizeEdit, maxSizeEdit, newerEdit, olderEdit})
        connect(edit, &QLineEdit::textChanged, searchTimer, qOverload<>(&QTimer::start));
    connect(wholePathBox, &QCheckBox::toggled, this, &CatalogWindow::searchNow);
    // activated comes from the user's choice alone, unlike currentIndexChanged, so filling or
    // resetting the combo in code starts no search.
    connect(volumeCombo, &QComboBox::activated, this, &CatalogWindow::searchNow);
    connect(typeCombo, &QComboBox::activated, this, &CatalogWindow::searchNow);
    connect(searchTimer, &QTimer::timeout, this, &CatalogWindow::searchNow);
    // The results arrive in pages: the model asks for more, and the session fetches it.
    connect(resultModel, &CatalogSearchModel::moreWanted, session_, &CatalogSession::fetchMore);
    // Counts again as a page is appended. A model reset does not emit rowsInserted, so it does not
    // reach the count this way.
    connect(resultModel, &QAbstractItemModel::rowsInserted, this, &CatalogWindow::updateResultCount);
    connect(resultView, &QTableView::activated, this, &CatalogWindow::openSelected);
    connect(resultView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu's actions need a current result, so without one it stays closed. For a
        // scrolling view the point is in viewport coordinates, and mapping it from the view itself
        // would shift the menu by the header's height.
        if (resultView->currentIndex().isValid()) entryMenu->popup(resultView->viewport()->mapToGlobal(at));
    });

    // The lambda takes k by value, as it outlives the loop, and passes it on as the kind this box
    // was built for.
    for (int k = 0; k < changeKindBoxes.size(); ++k)
        connect(changeKindBoxes[k], &QCheckBox::toggled, this,
                [this, k](bool on) { changeModel->setShown(static_cast<ComparisonModel::Change>(k), on); });

    // Esc stops the long work under way; while none runs it does nothing.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works wherever the focus is within this window, but not from another top-level window.
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &CatalogWindow::stopWork);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        // The page comes to the front first, because an edit on a hidden tab cannot take the
        // keyboard. Selecting its text lets the next key replace the old search.
        pages->setCurrentWidget(searchPage);
        searchEdit->setFocus();
        searchEdit->selectAll();
    });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, &CatalogWindow::refresh);
    auto* remove = new QShortcut(QKeySequence::Delete, volumeTree);
    // Delete removes scans while the tree itself has the focus. With the default window scope,
    // pressing it in the search edit would trigger the removal instead of deleting a character.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &CatalogWindow::removeSelected);
}
