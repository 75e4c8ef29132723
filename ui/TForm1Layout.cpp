// The window's controls, their captions, sizes and defaults, and which handler each event
// reaches. The handlers themselves are in TForm1.cpp.
#include "IndexListModel.h"
#include "TForm1.h"
#include "TRadioGroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// In the normal state Panel2 gets what Panel1 leaves: 862 - 576 = 286 pixels for the list and the
// status line.
constexpr int ClientWidth = 862;
constexpr int ClientHeight = 468;
constexpr int Panel1Width = 576;

// Returns the widget with its own type, so creating, naming and assigning a control fit in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A height of 0 leaves the box free to grow with its layout; GroupBox1 relies on this to fill the
// rest of the column.
QGroupBox* FixedGroup(const QString& caption, int height, const char* name, QWidget* parent) {
    auto* box = Named(new QGroupBox(caption, parent), name);
    if (height > 0) box->setFixedHeight(height);
    return box;
}

// The default is set before ConnectHandlers() runs, so it calls no click handler; FormCreate()
// reads the attribute boxes into AllowedAttributes afterwards.
QCheckBox* Check(const QString& caption, bool checked, const char* name, QWidget* parent) {
    auto* box = Named(new QCheckBox(caption, parent), name);
    box->setChecked(checked);
    return box;
}

// A one-line edit with a "改变" button at its right, filling a 50-high group box. The edit
// is named after the group for assistive tools, as its only label is the group's caption.
void EditRow(QGroupBox* group, QLineEdit* edit, QPushButton* button) {
    // A layout constructed with the group as its parent installs itself there. The edit's stretch
    // of 1 gives it the width the button does not need.
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 0, 6, 3);
    row->setSpacing(4);
    edit->setAccessibleName(group->title());
    button->setAccessibleDescription(group->title());
    row->addWidget(edit, 1);
    row->addWidget(button);
}

// A child widget does not fill its own background by default, so the palette colour would not show
// without setAutoFillBackground().
void PaintBackground(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace

// Must run first in the constructor: ConnectHandlers() and FormCreate() dereference the controls
// made here. The window is two columns, Panel1 with the fixed-width settings and Panel2 with the
// results, and setBusy() disables the whole of Panel1 during a run or a save. A new control that
// starts or changes work therefore belongs in Panel1, and one that must stay usable belongs in
// Panel2.
void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vellomar"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(16);
    setFont(font);

    auto* client = new QHBoxLayout(this);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);

    Panel1 = Named(new QWidget(this), "Panel1");
    Panel1->setFixedWidth(Panel1Width);
    Panel2 = Named(new QWidget(this), "Panel2");
    client->addWidget(Panel1);
    client->addWidget(Panel2, 1);

    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    ToolBar1 = Named(new QToolBar(Panel1), "ToolBar1");
    ToolBar1->setMovable(false);
    // The style paints tool bars itself; only a style sheet gets the silver through.
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar#ToolBar1 { background: silver; border: none; }"));
    // Captures font by reference, which holds because the lambda is used only inside this
    // function.
    auto toolButton = [this, &font](const QString& caption, const char* name) {
        auto* button = Named(new QToolButton(ToolBar1), name);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The tool bar's style sheet would otherwise give the buttons the style's own font.
        button->setFont(font);
        ToolBar1->addWidget(button);
        return button;
    };
    BitBtn1 = toolButton(QStringLiteral("开始索引"), "BitBtn1");
    QPalette green = BitBtn1->palette();
    green.setColor(QPalette::ButtonText, QColor(0x00, 0x80, 0x00));
    BitBtn1->setPalette(green);
    BitBtn2 = toolButton(QStringLiteral("保存索引"), "BitBtn2");
    BitBtn4 = toolButton(QStringLiteral("关于"), "BitBtn4");
    left->addWidget(ToolBar1);

    // The four fixed groups from here to GroupBox5 take 50 + 50 + 63 + 63 = 226 of the 468 pixels,
    // leaving 242 for the tool bar and GroupBox1.
    GroupBox3 = FixedGroup(QStringLiteral("欲建立索引的总目录"), 50, "GroupBox3", Panel1);
    Edit1 = Named(new QLineEdit(GroupBox3), "Edit1");
    Button2 = Named(new QPushButton(QStringLiteral("改变"), GroupBox3), "Button2");
    EditRow(GroupBox3, Edit1, Button2);
    left->addWidget(GroupBox3);

    GroupBox4 = FixedGroup(QStringLiteral("输出文件名及路径"), 50, "GroupBox4", Panel1);
    Edit2 = Named(new QLineEdit(GroupBox4), "Edit2");
    Button3 = Named(new QPushButton(QStringLiteral("改变"), GroupBox4), "Button3");
    EditRow(GroupBox4, Edit2, Button3);
    left->addWidget(GroupBox4);

    GroupBox2 = FixedGroup(QStringLiteral("被索引的文件属性"), 63, "GroupBox2", Panel1);
    {
        auto* grid = new QGridLayout(GroupBox2);
        // Ten boxes share 576 pixels: no room for wide gaps.
        grid->setContentsMargins(4, 0, 2, 2);
        grid->setHorizontalSpacing(1);
        grid->setVerticalSpacing(0);
        // attributeBoxes() and the click handlers tie each box to an attribute by its member, not
        // by its caption or place: CheckBox3 feeds Sparse, for example. Archive and Normal are the
        // two allowed at the start.
        CheckBox7 = Check(QStringLiteral("只读"), false, "CheckBox7", GroupBox2);
        CheckBox11 = Check(QStringLiteral("归档"), true, "CheckBox11", GroupBox2);
        CheckBox12 = Check(QStringLiteral("正常"), true, "CheckBox12", GroupBox2);
        CheckBox5 = Check(QStringLiteral("隐藏"), false, "CheckBox5", GroupBox2);
        CheckBox4 = Check(QStringLiteral("系统"), false, "CheckBox4", GroupBox2);
        CheckBox3 = Check(QStringLiteral("共享"), false, "CheckBox3", GroupBox2);
        CheckBox15 = Check(QStringLiteral("压缩"), false, "CheckBox15", GroupBox2);
        CheckBox16 = Check(QStringLiteral("加密"), false, "CheckBox16", GroupBox2);
        // The eight boxes take columns 0 to 7, each spanning both rows. The loop leaves column at
        // 8, which becomes an empty stretching gap, and the last two boxes are stacked in column
        // 9, rows 0 and 1.
        int column = 0;
        for (QCheckBox* box :
             {CheckBox7, CheckBox11, CheckBox12, CheckBox5, CheckBox4, CheckBox3, CheckBox15, CheckBox16})
            grid->addWidget(box, 0, column++, 2, 1);
        grid->setColumnStretch(column, 1);
        // Sits among the attributes but is not one: readIndexOptions() reads it as
        // IncludeSubfolders when a run starts, so it has no click handler.
        CheckBox10 = Check(QStringLiteral("子目录"), true, "CheckBox10", GroupBox2);
        CheckBox2 = Check(QStringLiteral("不索引"), false, "CheckBox2", GroupBox2);
        grid->addWidget(CheckBox10, 0, column + 1);
        grid->addWidget(CheckBox2, 1, column + 1);
    }
    left->addWidget(GroupBox2);

    GroupBox5 = FixedGroup(QStringLiteral("被索引的文件类型"), 63, "GroupBox5", Panel1);
    {
        auto* row = new QHBoxLayout(GroupBox5);
        row->setContentsMargins(6, 0, 6, 2);
        row->setSpacing(6);
        // These boxes and LabeledEdit1 have no handlers either; readIndexOptions() takes their
        // state when a run starts, so a change counts from the next run.
        CheckBox14 = Check(QStringLiteral("所有文件"), true, "CheckBox14", GroupBox5);
        CheckBox8 = Check(QStringLiteral("txt文件"), false, "CheckBox8", GroupBox5);
        CheckBox9 = Check(QStringLiteral("doc文件"), false, "CheckBox9", GroupBox5);
        CheckBox13 = Check(QStringLiteral("html文件"), false, "CheckBox13", GroupBox5);
        for (QCheckBox* box : {CheckBox14, CheckBox8, CheckBox9, CheckBox13}) row->addWidget(box);
        row->addStretch(1);
        auto* labelled = new QVBoxLayout;
        labelled->setSpacing(0);
        LabeledEdit1Label = Named(new QLabel(QStringLiteral("其它扩展名文件"), GroupBox5), "LabeledEdit1Label");
        LabeledEdit1 = Named(new QLineEdit(GroupBox5), "LabeledEdit1");
        LabeledEdit1->setFixedWidth(130);
        LabeledEdit1Label->setBuddy(LabeledEdit1);
        labelled->addWidget(LabeledEdit1Label);
        labelled->addWidget(LabeledEdit1);
        row->addLayout(labelled);
    }
    left->addWidget(GroupBox5);

    GroupBox1 = FixedGroup(QStringLiteral("输出选项"), 0, "GroupBox1", Panel1);
    {
        auto* row = new QHBoxLayout(GroupBox1);
        row->setContentsMargins(6, 2, 6, 6);
        row->setSpacing(8);
        // The order of the captions is part of the logic: BitBtn2Click() casts the chosen index
        // straight to OutputKind, so the items must stay in step with that enum.
        RadioGroup1 = Named(new TRadioGroup(QStringLiteral("输出文件类型"),
                                            {QStringLiteral("保存为Txt文件"), QStringLiteral("保存为Html文件"),
                                             QStringLiteral("保存为Word文件")},
                                            GroupBox1),
                            "RadioGroup1");
        // The same holds here for readIndexOptions(), which casts the index to Numbering.
        RadioGroup2 = Named(new TRadioGroup(QStringLiteral("索引项加序号"),
                                            {QStringLiteral("所有连续编号"), QStringLiteral("不加编号"),
                                             QStringLiteral("每项分目录分别编号")},
                                            GroupBox1),
                            "RadioGroup2");
        const QColor mediumGrey(0xA0, 0xA0, 0xA4);
        // Selecting item 0 gives both casts a valid index from the start: text output and
        // continuous numbering.
        for (TRadioGroup* group : {RadioGroup1, RadioGroup2}) {
            PaintBackground(group, mediumGrey);
            group->setItemIndex(0);
            row->addWidget(group, 1);
        }
        auto* boxes = new QVBoxLayout;
        CheckBox18 = Check(QStringLiteral("索引项去扩展名"), false, "CheckBox18", GroupBox1);
        CheckBox17 = Check(QStringLiteral("索引项文件属性"), false, "CheckBox17", GroupBox1);
        boxes->addStretch(1);
        boxes->addWidget(CheckBox18);
        boxes->addWidget(CheckBox17);
        boxes->addStretch(1);
        row->addLayout(boxes);
    }
    // The only stretch in the left column, so GroupBox1 absorbs any extra height when the window
    // is maximised.
    left->addWidget(GroupBox1, 1);

    auto* right = new QVBoxLayout(Panel2);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    ListBox1 = Named(new QListView(Panel2), "ListBox1");
    // The list view is the model's parent and deletes it. The model reads the form's IndexLines,
    // which is why the form clears it before those lines are refilled or destroyed.
    ListBox1Items = new IndexListModel(ListBox1);
    // Setting a model also gives the view a new selection model. ConnectHandlers() connects to
    // that object, so this must come first, and a later setModel() would need those connections
    // made again.
    ListBox1->setModel(ListBox1Items);
    // Uniform rows let the view lay out a million lines without measuring each.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setAccessibleName(QStringLiteral("索引"));
    // TForm1::eventFilter() answers tooltip events for both the viewport and the list. It
    // dereferences ListBox1, so the filters go in once that member is set.
    ListBox1->viewport()->installEventFilter(this);
    ListBox1->installEventFilter(this);
    right->addWidget(ListBox1, 1);
    StatusBar1 = Named(new QStatusBar(Panel2), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // This text stays until the first setStatus() call.
    StatusBar1Panel = Named(new QLabel(QStringLiteral("1212212"), StatusBar1), "StatusBar1Panel");
    // Status texts may carry names from the disk: never read as markup.
    StatusBar1Panel->setTextFormat(Qt::PlainText);
    StatusBar1Panel->setAccessibleName(QStringLiteral("状态"));
    StatusBar1->addWidget(StatusBar1Panel, 1);
    right->addWidget(StatusBar1);

    // A fixed border that keeps its minimise and maximise buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // A folder dropped anywhere on the window becomes the root (TForm1::dropEvent); the edits
    // would otherwise take the drop as text.
    for (QLineEdit* edit : {Edit1, Edit2, LabeledEdit1}) edit->setAcceptDrops(false);
    // The window is still in its normal state here, so this fixes the client size; changeEvent()
    // calls it again on later state changes.
    ApplyWindowState();
    move(309, 281);
}

// Runs between CreateControls() and FormCreate(): the defaults set earlier call no handler, while
// FormCreate()'s Edit1->setText() does reach Edit1Change().
void TForm1::ConnectHandlers() {
    connect(BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QToolButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn4, &QToolButton::clicked, this, &TForm1::BitBtn4Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    // textChanged, not textEdited: a change made by code fires the handler too, and setting
    // the text an edit already holds fires nothing.
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    // Both signals are needed, as the selection can change without the current row moving and the
    // other way round. ListBox1Click() reads only the current index, so running twice for one
    // click ends with the same hint.
    connect(ListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this, &TForm1::ListBox1Click);
    connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::ListBox1Click);
    const std::pair<QCheckBox*, void (TForm1::*)()> attributeBoxes[] = {
        {CheckBox7, &TForm1::CheckBox7Click},   {CheckBox11, &TForm1::CheckBox11Click},
        {CheckBox12, &TForm1::CheckBox12Click}, {CheckBox5, &TForm1::CheckBox5Click},
        {CheckBox4, &TForm1::CheckBox4Click},   {CheckBox3, &TForm1::CheckBox3Click},
        {CheckBox15, &TForm1::CheckBox15Click}, {CheckBox16, &TForm1::CheckBox16Click},
        {CheckBox2, &TForm1::CheckBox2Click},
    };
    // toggled also fires when code changes a box, unlike clicked, so AllowedAttributes keeps
    // matching the boxes.
    for (const auto& [box, handler] : attributeBoxes) connect(box, &QCheckBox::toggled, this, handler);
}

// In the normal state the client keeps 862 x 468 and its edges cannot be dragged; when
// the window system maximises it, the limit is lifted so Panel2 and the list take the
// extra width while Panel1 keeps its own.
void TForm1::ApplyWindowState() {
    // The state is a set of flags, so it is tested by bits: a window minimised while maximised can
    // carry both and still takes this branch.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // The normal size stays as the minimum. At a client width of 1920, Panel1 keeps 576 and
        // Panel2 gets 1344.
        setMinimumSize(ClientWidth, ClientHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Sets the minimum and the maximum together, which also takes back the limit lifted above
        // when the window is restored.
        setFixedSize(ClientWidth, ClientHeight);
    }
}
