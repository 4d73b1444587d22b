#include "message/message_window.h"

#include "platform/framed_button_ui.h"
#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"

#include "message/message_layout.h"
#include "message/message_response.h"
#include "platform/failure.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

// The frames' red borders, 2 pixels wide.
const QColor FrameRed(255, 0, 0);

// A text as a label of `box` size shows it: whole when it fits, word-wrapped; else its end, as
// many lines of it as the box holds, cut at its start (an ellipsis first), so that the file
// name at the end of a long path shows.
QString shownAtItsEnd(const QString& text, const QFontMetrics& fm, QSize box) {
    const int width = box.width();
    const QRect wrapped =
        fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, text);
    if (wrapped.width() <= width && wrapped.height() <= box.height()) return text;
    const QString ellipsis(QChar(0x2026));
    const int lines = std::max(1, (box.height() - fm.height()) / fm.lineSpacing() + 1);
    QStringList shown;
    qsizetype end = text.size();
    for (int i = 0; i < lines && end > 0; ++i) {
        qsizetype start = end;
        while (start > 0 && fm.horizontalAdvance(text.mid(start - 1, end - start + 1)) <= width)
            --start;
        if (start == end) --start;  // a character wider than the box still shows
        shown.prepend(text.mid(start, end - start));
        end = start;
    }
    if (end > 0) {
        QString& first = shown.first();
        while (first.size() > 1 && fm.horizontalAdvance(ellipsis + first) > width)
            first.remove(0, 1);
        first.prepend(ellipsis);
    }
    return shown.join('\n');
}
}  // namespace

NimbrelShowError::NimbrelShowError(MessageState& messages, Dialogs& dialogs, FileTable& files,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages), dialogs_(dialogs), files_(files) {
    setObjectName("NimbrelShowError");
    setWindowTitle(ShowErrorCaption);
    setFixedSize(px(ShowErrorWidth), px(ShowErrorHeight));
    for (const MessageControl& c : messageControls()) {
        const QString caption = QString::fromLatin1(c.caption.c_str());
        QWidget* w = nullptr;
        if (c.style == MessageStyle::Frame) continue;  // drawn by paintEvent
        if (c.style == MessageStyle::OkButton) {
            auto* b = new FramedButton(caption, this);
            b->setStyleSheet(flatButtonStyle(QColor(0, 255, 0)));
            w = b;
        } else {
            auto* l = new QLabel(caption, this);
            // Shown as written: a file name that looks like markup is still a file name.
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            l->setWordWrap(c.style == MessageStyle::WrappedLabel);
            w = l;
        }
        w->setObjectName(QString::fromLatin1(c.name.c_str()));
        w->setGeometry(twipRect(c.left, c.top, c.width, c.height));
    }
    auto find = [this]<typename W>(W*& member, const char* name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    find(Label1, "Label1");
    find(Label2, "Label2");
    find(Label3, "Label3");
    find(Label4, "Label4");
    find(Label5, "Label5");
    find(Label6, "Label6");
    find(Label7, "Label7");
    find(Label8, "Label8");
    find(Exit, "Exit");
    Label8->hide();
    connect(Exit, &QPushButton::clicked, this, &NimbrelShowError::ExitClick);
}

void NimbrelShowError::waitresponse(const Failure& pending) {
    const ShownMessage shown = nimbrel::waitresponse(pending, messages_, dialogs_, files_);
    Label2->setText(shownText(shown.Label2));
    Label3->setText(shownText(shown.Label3));
    // Label7 keeps its size: a detail too long for it shows its end; the whole of it is the
    // label's tooltip and what a screen reader reads of it.
    const QString detail = shownText(shown.Label7);
    Label7->setText(shownAtItsEnd(detail, Label7->fontMetrics(), Label7->size()));
    Label7->setToolTip(detail);
    Label7->setAccessibleDescription(detail);
    Label1->setText(shownText(shown.Label1));
}

void NimbrelShowError::report(const Failure& pending) {
    showCentredOnScreen(this);
    waitresponse(pending);
    Exit->setFocus();  // the keys act on OK at once
}

void NimbrelShowError::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (e->modifiers() & ~(Qt::KeypadModifier)) break;
        Exit->click();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void NimbrelShowError::ExitClick() {
    hide();
    emit okPressed();
}

void NimbrelShowError::closeEvent(QCloseEvent* e) {
    // The close box is another OK: at start-up, with the main window hidden, closing the last
    // window would otherwise end the program.
    e->ignore();
    ExitClick();
}

void NimbrelShowError::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(FrameRed, 2));
    painter.setBrush(Qt::NoBrush);
    for (const MessageControl& c : messageControls())
        if (c.style == MessageStyle::Frame)
            painter.drawRect(twipRect(c.left, c.top, c.width, c.height));
}

}  // namespace nimbrel
