#include "converter/converter_window.h"

#include "converter/converter_layout.h"

#include "platform/framed_button_ui.h"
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

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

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

Nimbrelhex::Nimbrelhex(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Nimbrelhex");
    setWindowTitle(HexCaption);
    setFixedSize(px(HexWidth), px(HexHeight));
    QFont bold = font();
    bold.setBold(true);
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    for (const ConverterControl& c : converterControls()) {
        const QString caption = QString::fromLatin1(c.caption.c_str());
        QWidget* w = nullptr;
        auto label = [&](Qt::Alignment align, const QFont* font) {
            auto* l = new QLabel(caption, this);
            if (align) l->setAlignment(align);
            if (font) l->setFont(*font);
            return l;
        };
        switch (c.style) {
        case ConverterStyle::Label:
            w = label({}, nullptr);
            break;
        case ConverterStyle::BoldLabel:
            w = label({}, &bold);
            break;
        case ConverterStyle::WarningLabel:
            w = label({}, &bold);
            w->setStyleSheet("QLabel { color: rgb(255, 0, 0); }");
            break;
        case ConverterStyle::EntryBox:
            w = new QLineEdit(this);
            break;
        case ConverterStyle::DefaultButton:
        case ConverterStyle::Button: {
            auto* b = new FramedButton(caption, this);
            b->setAutoDefault(true);  // Enter presses the button that has the focus
            if (c.style == ConverterStyle::DefaultButton) b->setDefault(true);
            w = b;
            break;
        }
        case ConverterStyle::Option:
            w = new QRadioButton(caption, this);
            break;
        case ConverterStyle::BitsCaption:
            w = label(Qt::AlignCenter, nullptr);
            break;
        case ConverterStyle::BinaryGroup:
            w = label(Qt::AlignCenter, &fixed);
            break;
        case ConverterStyle::Result:
            w = label({}, &fixed);
            static_cast<QLabel*>(w)->setTextInteractionFlags(Qt::TextSelectableByMouse);
            w->setFocusPolicy(Qt::NoFocus);
            break;
        case ConverterStyle::PowersList: {
            auto* list = new QListWidget(this);
            list->setItemDelegate(new PowerLineDelegate(list));
            w = list;
            break;
        }
        }
        w->setObjectName(QString::fromLatin1(c.name.c_str()));
        w->setGeometry(twipRect(c.left, c.top, c.width, c.height));
    }
    auto find = [this]<typename W>(W*& member, const QString& name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    find(Label10, "Label10");
    find(Textget, "Textget");
    find(Convert, "Convert");
    find(Label1, "Label1");
    find(Option4, "Option4");
    find(Option1, "Option1");
    find(Option2, "Option2");
    find(Option3, "Option3");
    find(Label12, "Label12");
    find(Label6, "Label6");
    find(Label8, "Label8");
    find(Label9, "Label9");
    find(Label2, "Label2");
    find(Label3, "Label3");
    find(Label4, "Label4");
    find(Label5, "Label5");
    for (int i = 0; i < 8; ++i) {
        find(Label7[i], QString("Label7_%1").arg(i));
        find(Binary[i], QString("Binary_%1").arg(i));
    }
    find(HexVal, "HexVal");
    find(Decival, "Decival");
    find(Command1, "Command1");
    find(Command2, "Command2");
    find(Label11, "Label11");
    find(Quit, "Quit");
    find(List1, "List1");

    setTabOrder(Textget, Convert);
    // For screen readers: the entry box and the list show no caption of their own.
    Textget->setAccessibleName("Value to convert");
    Textget->setAccessibleDescription(Label10->text());
    List1->setAccessibleName("Powers of 2");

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
