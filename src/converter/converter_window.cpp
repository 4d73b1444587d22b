#include "converter/converter_window.h"

#include "platform/twips_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTextOption>

#include <cmath>

namespace nimbrel {

namespace {

// Layout in twips: the entry and its options on top, the results as a table of rows ("Bits",
// "Binary", "Hex", "Decimal") with the eight groups right to left, the buttons below and the
// powers list in a column on the right.
constexpr double WindowWidth = 13440, WindowHeight = 4920;
constexpr double GroupsLeft = 1200, GroupWidth = 1095;
constexpr double RowBits = 2400, RowBinary = 2700, RowHex = 3120, RowDecimal = 3480;
constexpr double ButtonsTop = 4200;

constexpr const char* BitCaptions[8] = {"7 - 0",   "15 - 8",  "23 - 16", "31 - 24",
                                        "39 - 32", "47 - 40", "55 - 48", "63 - 56"};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The powers list's column: the window's spare room on the right, from beside the groups to
// the window's edge, so that the longest line (" 63", TAB, twenty characters) shows whole.
constexpr double ListLeft = 10080, ListWidth = WindowWidth - ListLeft - 120;

// The lines of the powers list with their TAB expanded to a stop just past the widest power
// (" 63"), not to the usual stop of several characters, which would push the longest values
// out of the column.
class PowerLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString line = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
        layout.setTabStopDistance(tabStop(opt.fontMetrics));
        layout.setWrapMode(QTextOption::NoWrap);
        painter->save();
        painter->setPen(opt.palette.color(
            opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(r.adjusted(2, 0, 0, 0), line, layout);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString line = index.data().toString();
        const int tab = static_cast<int>(line.indexOf('\t'));
        if (tab >= 0)
            size.setWidth(static_cast<int>(tabStop(option.fontMetrics)) +
                          option.fontMetrics.horizontalAdvance(line.mid(tab + 1)) + 8);
        return size;
    }

  private:
    static qreal tabStop(const QFontMetrics& m) {
        return m.horizontalAdvance(" 63") + m.averageCharWidth();
    }
};

}  // namespace

Nimbrelhex::Nimbrelhex(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
    setObjectName("Nimbrelhex");
    setWindowTitle(HexCaption);
    setFixedSize(px(WindowWidth), px(WindowHeight));

    auto label = [this](const char* name, const char* caption, QRect where) {
        auto* l = new QLabel(QString::fromLatin1(caption), this);
        l->setObjectName(name);
        l->setGeometry(where);
        return l;
    };
    auto button = [this](const char* name, const char* caption, QRect where) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(name);
        b->setGeometry(where);
        b->setAutoDefault(true);  // Enter presses the button that has the focus
        return b;
    };
    auto option = [this](const char* name, const char* caption, QRect where) {
        auto* o = new QRadioButton(QString::fromLatin1(caption), this);
        o->setObjectName(name);
        o->setGeometry(where);
        return o;
    };
    QFont bold = font();
    bold.setBold(true);
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);

    Label10 = label("Label10", "Enter value then press <Enter> or click Convert",
                    twipRect(240, 120, 5400, 255));
    Textget = new QLineEdit(this);
    Textget->setObjectName("Textget");
    Textget->setGeometry(twipRect(240, 420, 4200, 375));
    Convert = button("Convert", "Convert", twipRect(4560, 420, 1095, 375));
    Convert->setDefault(true);
    Label1 = label("Label1", TooBig, twipRect(5760, 420, 2400, 375));
    Label1->setFont(bold);
    Label1->setStyleSheet("QLabel { color: rgb(255, 0, 0); }");

    Option4 = option("Option4", "Mixed entry", twipRect(240, 960, 1815, 285));
    Option1 = option("Option1", "Binary entry", twipRect(240, 1260, 1815, 285));
    Option2 = option("Option2", "Hex entry", twipRect(240, 1560, 1815, 285));
    Option3 = option("Option3", "Decimal entry", twipRect(240, 1860, 1815, 285));
    Label12 = label("Label12", "Mixed Conversion Mode", twipRect(2280, 960, 5400, 285));
    Label12->setFont(bold);
    Label6 = label("Label6", "Prefix Binary numbers by % or 0", twipRect(2280, 1260, 5400, 285));
    Label8 = label("Label8", "Values prefixed by $ or letters A to F or H are treated as Hex",
                   twipRect(2280, 1560, 7680, 285));
    Label9 = label("Label9", "Other values above zero are treated as Decimal",
                   twipRect(2280, 1860, 7680, 285));

    Label2 = label("Label2", "Bits", twipRect(240, RowBits, 855, 255));
    Label3 = label("Label3", "Binary", twipRect(240, RowBinary, 855, 285));
    Label4 = label("Label4", "Hex", twipRect(240, RowHex, 855, 285));
    Label5 = label("Label5", "Decimal", twipRect(240, RowDecimal, 855, 285));
    for (int i = 0; i < 8; ++i) {
        const double left = GroupsLeft + (7 - i) * GroupWidth;  // Binary(7) leftmost
        const std::string bits = "Label7_" + std::to_string(i);
        const std::string group = "Binary_" + std::to_string(i);
        Label7[i] = label(bits.c_str(), BitCaptions[i], twipRect(left, RowBits, GroupWidth, 255));
        Label7[i]->setAlignment(Qt::AlignCenter);
        Binary[i] = label(group.c_str(), "", twipRect(left, RowBinary, GroupWidth, 285));
        Binary[i]->setAlignment(Qt::AlignCenter);
        Binary[i]->setFont(fixed);
    }
    HexVal = label("HexVal", "", twipRect(GroupsLeft, RowHex, 4 * GroupWidth, 285));
    HexVal->setFont(fixed);
    Decival = label("Decival", "", twipRect(GroupsLeft, RowDecimal, 4 * GroupWidth, 285));
    Decival->setFont(fixed);
    for (QLabel* result : {HexVal, Decival}) {
        result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        result->setFocusPolicy(Qt::NoFocus);
    }

    Command1 = button("Command1", "Powers of 2", twipRect(240, ButtonsTop, 1455, 495));
    Command2 = button("Command2", "Show Last Entry Again", twipRect(1800, ButtonsTop, 2295, 495));
    Label11 = label("Label11", "", twipRect(4320, ButtonsTop + 105, 2400, 285));
    Label11->setFont(bold);
    Quit = button("Quit", "EXIT", twipRect(8865, ButtonsTop, 1095, 495));

    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setGeometry(twipRect(ListLeft, 120, ListWidth, WindowHeight - 240));
    List1->setItemDelegate(new PowerLineDelegate(List1));

    setTabOrder(Textget, Convert);

    connect(Convert, &QPushButton::clicked, this, &Nimbrelhex::ConvertClick);
    connect(Option4, &QRadioButton::clicked, this, [this] { OptionClick(EntryMode::Mixed); });
    connect(Option1, &QRadioButton::clicked, this, [this] { OptionClick(EntryMode::Binary); });
    connect(Option2, &QRadioButton::clicked, this, [this] { OptionClick(EntryMode::Hex); });
    connect(Option3, &QRadioButton::clicked, this, [this] { OptionClick(EntryMode::Decimal); });
    connect(Command1, &QPushButton::clicked, this, &Nimbrelhex::Command1Click);
    connect(List1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { List1Click(List1->row(item)); });
    connect(Command2, &QPushButton::clicked, this, &Nimbrelhex::Command2Click);
    connect(Quit, &QPushButton::clicked, this, &Nimbrelhex::QuitClick);

    fillList();
    showState();
}

void Nimbrelhex::openFromMainWindow() {
    bringToFront(this);
}

void Nimbrelhex::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (focusWidget() == List1) {
            if (List1->currentRow() >= 0) List1Click(List1->currentRow());
        } else {
            Convert->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Nimbrelhex::closeEvent(QCloseEvent* event) {
    converter_.Load();
    fillList();
    showState();
    event->accept();
}

void Nimbrelhex::ConvertClick() {
    readEntry();
    converter_.ConvertClick();
    showState();
    focusEntry();
}

void Nimbrelhex::OptionClick(EntryMode mode) {
    converter_.OptionClick(mode);
    showState();
    focusEntry();
}

void Nimbrelhex::Command1Click() {
    const bool hidden = converter_.Command1Click();
    showState();
    if (hidden) focusEntry();
}

void Nimbrelhex::List1Click(int row) {
    readEntry();
    converter_.List1Click(row);
    showState();
    if (converter_.Label11Visible) focusEntry();
}

void Nimbrelhex::Command2Click() {
    converter_.Command2Click();
    showState();
    focusEntry();
}

void Nimbrelhex::QuitClick() {
    focusEntry();
    hide();
}

void Nimbrelhex::readEntry() {
    converter_.Textget = Textget->text().toStdString();
}

void Nimbrelhex::showState() {
    const HexConverter& s = converter_;
    if (Textget->text() != text(s.Textget)) Textget->setText(text(s.Textget));
    Decival->setText(text(s.Decival));
    HexVal->setText(text(s.HexVal));
    for (int i = 0; i < 8; ++i)
        Binary[i]->setText(text(s.Binary[i]));
    Label1->setText(text(s.Label1));
    Label1->setVisible(s.Label1Visible);
    Label11->setText(text(s.Label11));
    Label11->setVisible(s.Label11Visible);
    List1->setVisible(s.List1Visible);
    for (QLabel* help : {Label12, Label6, Label8, Label9})
        help->setVisible(s.mixedHelpVisible);
    QRadioButton* selected = s.mode == EntryMode::Binary    ? Option1
                             : s.mode == EntryMode::Hex     ? Option2
                             : s.mode == EntryMode::Decimal ? Option3
                                                            : Option4;
    if (!selected->isChecked()) selected->setChecked(true);
}

void Nimbrelhex::fillList() {
    List1->clear();
    for (const std::string& line : converter_.List1)
        List1->addItem(text(line));
}

void Nimbrelhex::focusEntry() {
    Textget->setFocus();
}

}  // namespace nimbrel
