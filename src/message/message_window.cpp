#include "message/message_window.h"

#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"

#include "message/message_response.h"
#include "platform/failure.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace nimbrel {

namespace {

// The two frames, red borders of width 2 (twips).
const QRect UpperFrame = twipRect(240, 120, 3255, 1455);
const QRect LowerFrame = twipRect(240, 1680, 3255, 2775);
const QColor FrameRed(255, 0, 0);
}  // namespace

NimbrelShowError::NimbrelShowError(MessageState& messages, Dialogs& dialogs, FileTable& files,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages), dialogs_(dialogs), files_(files) {
    setObjectName("NimbrelShowError");
    setWindowTitle(ShowErrorCaption);
    setFixedSize(px(4680), px(4590));

    auto label = [this](const char* name, const char* text, QRect where, bool wrap) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(name);
        // Shown as written: a file name that looks like markup is still a file name.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(wrap);
        l->setGeometry(where);
        return l;
    };
    Label4 = label("Label4", "SYSTEM MESSAGE", twipRect(480, 240, 2775, 255), false);
    Label2 = label("Label2", "", twipRect(480, 480, 2775, 495), true);
    Label3 = label("Label3", "", twipRect(480, 960, 2775, 495), true);
    Label6 = label("Label6", "Click OK to continue", twipRect(3720, 960, 855, 495), true);
    Label5 = label("Label5", "HALVORA MESSAGE", twipRect(480, 1800, 2775, 255), false);
    Label7 = label("Label7", "", twipRect(360, 2160, 3015, 855), true);
    Label1 = label("Label1", "", twipRect(480, 3120, 2775, 1200), true);
    Label8 = label("Label8", "If you cannot see a full file name, double click on it",
                   twipRect(3600, 2160, 975, 1200), true);
    Label8->hide();

    Exit = new QPushButton("OK", this);
    Exit->setObjectName("Exit");
    Exit->setGeometry(twipRect(3840, 240, 615, 495));
    Exit->setStyleSheet(flatButtonStyle(QColor(0, 255, 0)));
    connect(Exit, &QPushButton::clicked, this, &NimbrelShowError::ExitClick);
}

void NimbrelShowError::waitresponse(const Failure& pending) {
    const ShownMessage shown = nimbrel::waitresponse(pending, messages_, dialogs_, files_);
    Label2->setText(shownText(shown.Label2));
    Label3->setText(shownText(shown.Label3));
    Label7->setText(shownText(shown.Label7));
    Label1->setText(shownText(shown.Label1));
}

void NimbrelShowError::report(const Failure& pending) {
    showCentredOnScreen(this);
    waitresponse(pending);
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
    painter.drawRect(UpperFrame);
    painter.drawRect(LowerFrame);
}

}  // namespace nimbrel
