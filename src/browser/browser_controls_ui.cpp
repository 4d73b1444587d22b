// The directory window's controls, created from its layout table, and their events.
#include "browser/browser_layout.h"
#include "browser/browser_state.h"
#include "browser/browser_window.h"
#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"
#include "platform/wrapping_button_ui.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

namespace nimbrel {

namespace {
const QColor Cyan(0, 255, 255), Yellow(255, 255, 0), Green(0, 255, 0);
}  // namespace

QWidget* NimbrelDir::makeControl(const BrowserControl& c) {
    const QString caption = QString::fromLatin1(c.caption.c_str());
    QFont small = font();
    small.setPixelSize(9);  // the longer captions, so that they fit their boxes
    auto label = [&] {
        auto* l = new QLabel(caption, this);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto button = [&](const QColor& colour) {
        auto* b = new WrappingButton(caption, this);
        b->setStyleSheet(flatButtonStyle(colour));
        return b;
    };
    switch (c.style) {
    case BrowserStyle::Label:
        return label();
    case BrowserStyle::CentredLabel: {
        QLabel* l = label();
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        return l;
    }
    case BrowserStyle::SmallWrappedLabel: {
        QLabel* l = label();
        l->setWordWrap(true);
        l->setFont(small);
        return l;
    }
    case BrowserStyle::SmallCentredWrappedLabel: {
        QLabel* l = label();
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        l->setFont(small);
        return l;
    }
    case BrowserStyle::HistoryBox: {
        auto* b = new QComboBox(this);
        b->setEditable(true);
        b->setInsertPolicy(QComboBox::NoInsert);  // its list is the sorted history
        return b;
    }
    case BrowserStyle::FilterCheck: {
        auto* b = new QCheckBox(caption, this);
        b->setLayoutDirection(Qt::RightToLeft);  // the box on the right
        b->setFont(small);
        return b;
    }
    case BrowserStyle::TextBox:
        return new QLineEdit(this);
    case BrowserStyle::DriveList:
        return new DriveList(this);
    case BrowserStyle::FolderList:
        return new FolderList(this);
    case BrowserStyle::FileList: {
        auto* list = new QListWidget(this);
        QFont names = font();
        names.setPixelSize(10);  // a data file's name ("NimbrelLP 28May26 18-49-03.txt") whole
        list->setFont(names);
        return list;
    }
    case BrowserStyle::InfixOption:
        return new QRadioButton(caption, this);
    case BrowserStyle::CyanButton:
        return button(Cyan);
    case BrowserStyle::YellowButton:
        return button(Yellow);
    case BrowserStyle::GreenButton:
        return button(Green);
    case BrowserStyle::SelectedFile: {
        auto* t = new DoubleClickBox(this);
        t->setReadOnly(true);
        t->setFocusPolicy(Qt::ClickFocus);  // locked: out of the tab order
        return t;
    }
    case BrowserStyle::Frame:
        return nullptr;  // drawn by paintEvent
    }
    return nullptr;
}

void NimbrelDir::build() {
    setObjectName("NimbrelDir");
    setWindowTitle(DirCaption);
    setFixedSize(px(DirWidth), px(DirHeight));
    QFont font = this->font();
    font.setPixelSize(11);  // the small dialog font the twip layout is drawn for
    setFont(font);

    for (const BrowserControl& c : browserControls()) {
        QWidget* w = makeControl(c);
        if (!w) continue;
        w->setObjectName(QString::fromLatin1(c.name.c_str()));
        w->setGeometry(twipRect(c.left, c.top, c.width, c.height));
        if (!c.tip.empty()) w->setToolTip(QString::fromLatin1(c.tip.c_str()));
        // For screen readers: a name where the control has no caption, the tooltip as its
        // description.
        if (const std::string a = browserAccessibleName(c.name); !a.empty())
            w->setAccessibleName(QString::fromLatin1(a.c_str()));
        if (!c.tip.empty()) w->setAccessibleDescription(QString::fromLatin1(c.tip.c_str()));
    }
    auto find = [this]<typename W>(W*& member, const char* name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    find(Label14, "Label14");
    find(Combo1, "Combo1");
    // A combo box is named by its text on this platform: the caption beside it labels it, and
    // its edit field carries the name.
    Label14->setBuddy(Combo1);
    if (Combo1->lineEdit()) Combo1->lineEdit()->setAccessibleName(Combo1->accessibleName());
    find(PrefixLabel, "PrefixLabel");
    find(FilterBox, "FilterBox");
    find(Text2, "Text2");
    find(RefreshA, "RefreshA");
    find(Drive1, "Drive1");
    find(Notes, "Notes");
    find(Defaultharddrive, "Defaultharddrive");
    find(Dir1, "Dir1");
    find(File1, "File1");
    find(Label1, "Label1");
    for (int i = 0; i < 4; ++i) {
        find(Option1[static_cast<size_t>(i)], QString("Option1_%1").arg(i).toLatin1().constData());
        connect(Option1[static_cast<size_t>(i)], &QRadioButton::clicked, this,
                [this, i] { Option1Click(i); });
    }
    find(ViewFile, "ViewFile");
    find(CompileFile, "CompileFile");
    find(Quit, "Quit");
    find(Text1, "Text1");
    find(Label12, "Label12");
    find(Label13, "Label13");

    resetToDesignState();

    connect(Dir1, &FolderList::folderChosen, this, &NimbrelDir::chooseFolder);
    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1Change(); });
    connect(File1, &QListWidget::itemClicked, this, [this] { File1Click(); });
    connect(File1, &QListWidget::itemDoubleClicked, this, [this] { File1DblClick(); });
    connect(Text1, &DoubleClickBox::doubleClicked, this, &NimbrelDir::Text1DblClick);
    connect(FilterBox, &QCheckBox::clicked, this, [this] { dirshow(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { dirshow(); });
    connect(RefreshA, &QPushButton::clicked, this, [this] { dirshow(); });
    connect(ViewFile, &QPushButton::clicked, this, [this] { ViewFileClick(); });
    connect(Notes, &QPushButton::clicked, this, [this] { NotesClick(); });
    connect(CompileFile, &QPushButton::clicked, this, [this] { CompileFileClick(); });
    connect(Quit, &QPushButton::clicked, this, [this] { Quit_Click(); });
    connect(Combo1, &QComboBox::activated, this,
            [this](int index) { Combo1Click(fileSystemBytes(Combo1->itemText(index))); });
    // What the user types into the history box is its text, as the settings file stores it.
    connect(Combo1->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { browser_.ComboText = fileSystemBytes(text); });
}

void NimbrelDir::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    for (const BrowserControl& c : browserControls())
        if (c.style == BrowserStyle::Frame)
            painter.drawRect(twipRect(c.left, c.top, c.width, c.height));
}

}  // namespace nimbrel
