/*
 * Measures the texts of a window's controls with their own fonts and compares them with the room
 * the style leaves for them. textsThatDoNotFit walks the child widgets, skips hidden ones and the
 * inner parts of combo boxes and item views, and hands each of the rest to the Checker method for
 * its type. Those methods work out the room, mostly by filling in a style option and asking the
 * style, and pass it on to text(), or straight to need(), which adds a line to `problems` when the
 * text is too big.
 */
#include "support/text_fits.h"

#include "platform/wrapping_button_ui.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace nimbrel::test {

namespace {

// A widget without an object name goes by its class name, so that its line in the report can still
// be placed.
std::string nameOf(QWidget* window, QWidget* w) {
    const QString own =
        w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    return (window->objectName() + "/" + own).toStdString();
}

class Checker {
  public:
    explicit Checker(QWidget* window) : window_(window) {}

    // An exact fit passes: 49 needed in 49 is fine, 50 is reported. `what` is the unit in the
    // message, for heights and character counts.
    void need(QWidget* w, const QString& text, int needed, int room, const char* what = "px") {
        if (needed <= room) return;
        problems.push_back(nameOf(window_, w) + ": \"" + text.toStdString() + "\" needs " +
                           std::to_string(needed) + " " + what + ", has " + std::to_string(room));
    }

    // A text in `room`, wrapped at blanks when `wrap`, else line by line.
    void text(QWidget* w, const QFont& font, const QString& text, QRect room, bool wrap,
              int alignment) {
        if (text.trimmed().isEmpty()) return;
        const QFontMetrics fm(font);
        if (wrap) {
            // Wrapping cannot help a single word that is wider than the room, and the height check
            // below would not show it, so each word is measured alone first.
            for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                need(w, word, fm.horizontalAdvance(word), room.width());
            // The height of 100000 leaves the text free to grow downwards, so that the result is
            // the height it really takes at this width.
            const QRect used = fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                               Qt::TextWordWrap | alignment, text);
            // One pixel of excess height is let through: 31 px in a room of 30 passes, 32 is
            // reported.
            need(w, text, used.height(), room.height() + 1, "px high");
            return;
        }
        const QStringList lines = text.split('\n');
        for (const QString& line : lines)
            need(w, line, fm.horizontalAdvance(line), room.width());
        // Leading lies only between lines, so the last one's is taken off: 3 lines with a spacing
        // of 17 and a leading of 1 need 3 * 17 - 1 = 50 px.
        const int height = static_cast<int>(lines.size()) * fm.lineSpacing() - fm.leading();
        need(w, text, height, room.height() + 1, "px high");
    }

    void label(QLabel* l) {
        // Rich text is left out because its tags would be measured as if they were shown; a label
        // with a picture has no text to measure.
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        if (rich || !l->pixmap().isNull()) return;
        QRect room =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // Only the size of the room matters to the checks, not its position, so the indent can
        // come off the left whatever the alignment.
        if (l->indent() > 0) room.adjust(l->indent(), 0, 0, 0);
        text(l, l->font(), l->text(), room, l->wordWrap(), static_cast<int>(l->alignment()));
    }

    void lineEdit(QLineEdit* e) {
        // What the user types may be longer than the box: it scrolls while typed, and shows
        // from its start once the focus has left.
        if (!e->isReadOnly()) {
            // The room of 0 makes any cursor position past the start a problem: with the cursor at
            // 12 the line reads "needs 12 characters scrolled off, has 0".
            if (!e->hasFocus() && e->cursorPosition() != 0)
                need(e, e->text(), e->cursorPosition(), 0, "characters scrolled off");
            return;
        }
        QStyleOptionFrame o;  // as the box paints itself
        o.initFrom(e);
        o.rect = e->contentsRect();
        o.lineWidth =
            e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, e) : 0;
        o.state |= QStyle::State_Sunken;
        if (e->isReadOnly()) o.state |= QStyle::State_ReadOnly;
        QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e);
        room = room.marginsRemoved(e->textMargins());
        room.adjust(2, 0, -2, 0);  // the box's own margin beside its text
        text(e, e->font(), e->text(), room, false, 0);
    }

    void pushButton(QPushButton* b) {
        const QString caption = b->text();
        if (qobject_cast<WrappingButton*>(b)) {
            // These captions may take several lines, so they are checked by word width and total
            // height, in the button's whole area less 2 px at the sides and 1 px above and below.
            // An 80 x 30 button leaves 76 x 28.
            text(b, b->font(), caption.trimmed(), b->rect().adjusted(2, 1, -2, -1), true,
                 Qt::AlignCenter);
            return;
        }
        QStyleOptionButton o;
        o.initFrom(b);
        o.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b);
        text(b, b->font(), caption, room, false, 0);
    }

    // Serves radio buttons and check boxes alike; `contents` names the style's area beside the
    // indicator, so the indicator's width is not counted as room for the text.
    void optionButton(QAbstractButton* b, QStyle::SubElement contents) {
        QStyleOptionButton o;
        o.initFrom(b);
        o.text = b->text();
        o.iconSize = b->iconSize();
        const QRect room = b->style()->subElementRect(contents, &o, b);
        // The '&' marks the shortcut letter and is not drawn, so it must not add to the width.
        // text() returns a copy, so the button keeps its caption.
        text(b, b->font(), b->text().remove('&'), room, false, 0);
    }

    void combo(QComboBox* c) {
        // The inner line edit is passed over by the main loop as part of a composite, so this is
        // where it gets checked.
        if (c->isEditable()) return lineEdit(c->lineEdit());
        QStyleOptionComboBox o;
        o.initFrom(c);
        o.editable = c->isEditable();
        o.frame = c->hasFrame();
        o.currentText = c->currentText();
        o.subControls = QStyle::SC_All;
        const QRect room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
        // Only the entry now selected is measured; the others are not looked at.
        text(c, c->font(), c->currentText(), room.adjusted(1, 0, -1, 0), false, 0);
    }

    void list(QListWidget* l) {
        // The folder list shows the folders of the user's disk, of any length: it scrolls
        // sideways. Every other list's entries are the program's own texts and names.
        if (l->inherits("nimbrel::FolderList") &&
            l->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return;
        const QFontMetrics fm(l->font());
        // An item's text keeps a margin of 3 pixels on each side in the views' style.
        const int room = l->viewport()->width() - 6;
        // Entries scrolled out of view are measured too. The viewport's width already excludes the
        // frame and a visible vertical scroll bar, so 120 px there leaves 114 for each text.
        for (int i = 0; i < l->count(); ++i) {
            const QString t = l->item(i)->text();
            need(l, t, fm.horizontalAdvance(t), room);
        }
    }

    std::vector<std::string> problems;

  private:
    QWidget* window_;
};

// The search begins at the parent, so a combo box or list is not skipped itself, only what lies
// inside it. It ends at `window`, whose own parents do not matter.
bool insideComposite(QWidget* w, QWidget* window) {
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p)) return true;
    return false;
}

}  // namespace

std::vector<std::string> textsThatDoNotFit(QWidget* window) {
    // Polishing applies the style's fonts and sizes, which a window not yet shown may still lack;
    // measuring earlier could give other widths.
    window->ensurePolished();
    Checker check(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the window did, so the window itself
        // need not be on screen.
        if (!w->isVisibleTo(window) || insideComposite(w, window)) continue;
        // This is the name Qt gives the edit field inside a spin box.
        if (w->objectName() == "qt_spinbox_lineedit") continue;
        w->ensurePolished();
        if (auto* l = qobject_cast<QLabel*>(w))
            check.label(l);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            check.lineEdit(e);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            check.pushButton(b);
        else if (auto* r = qobject_cast<QRadioButton*>(w))
            check.optionButton(r, QStyle::SE_RadioButtonContents);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            check.optionButton(c, QStyle::SE_CheckBoxContents);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            check.combo(c);
        else if (auto* l = qobject_cast<QListWidget*>(w))
            check.list(l);
    }
    return check.problems;
}

}  // namespace nimbrel::test
