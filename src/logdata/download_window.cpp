#include "logdata/download_window.h"

#include "logdata/download_layout.h"

#include "platform/framed_button_ui.h"
#include "platform/shown_text_ui.h"
#include "platform/twips.h"
#include "platform/twips_ui.h"

#include "logdata/data_files.h"
#include "message/window_services.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/serial_control.h"
#include "station/unit_link.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <climits>

namespace nimbrel {

namespace {
constexpr int BarSteps = 1000;  // the bar repaints when it moves by a thousandth of its length
inline constexpr const char* ViewCommandText = "Notepad ";

}  // namespace

NimbrelOCX::NimbrelOCX(OcxState state, WindowServices& services, QWidget* parent)
    : QWidget(parent), s_(state), services_(services) {
    build();
}

NimbrelOCX::~NimbrelOCX() {
    setWaitCursor(false);
}

void NimbrelOCX::build() {
    setObjectName("NimbrelOCX");
    setWindowTitle(OcxCaption);
    setFixedSize(px(OcxWidth), px(OcxHeight));
    for (const DownloadControl& c : downloadControls()) {
        const QString caption = QString::fromLatin1(c.caption.c_str());
        QWidget* w = nullptr;
        switch (c.style) {
        case DownloadStyle::Label:
            w = new QLabel(caption, this);
            break;
        case DownloadStyle::StatusLabel: {
            auto* l = new QLabel(caption, this);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignCenter);
            w = l;
            break;
        }
        case DownloadStyle::PortOption:
            w = new QRadioButton(caption, this);
            break;
        case DownloadStyle::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setAccessibleName("Progress");  // of the download or the compilation
            w = bar;
            break;
        }
        case DownloadStyle::Button:
            w = new FramedButton(caption, this);
            break;
        }
        w->setObjectName(QString::fromLatin1(c.name.c_str()));
        w->setGeometry(twipRect(c.left, c.top, c.width, c.height));
    }
    auto find = [this]<typename W>(W*& member, const char* name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    find(Label1, "Label1");
    find(Option1[0], "Option1(0)");
    find(Option1[1], "Option1(1)");
    find(RecordingText, "RecordingText");
    find(Label2, "Label2");
    find(Label3, "Label3");
    find(ProgressBar1, "ProgressBar1");
    find(CmdStart, "CmdStart");
    find(Main, "Main");
    find(ViewOrig, "ViewOrig");
    find(ViewResult, "ViewResult");

    Option1[0]->setChecked(true);
    Label3->hide();
    CmdStart->setDefault(true);
    ViewOrig->hide();
    ViewResult->hide();
    for (int i = 0; i < 2; ++i)
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1Click(i); });
    connect(CmdStart, &QPushButton::clicked, this, &NimbrelOCX::CmdStartClick);
    connect(Main, &QPushButton::clicked, this, &NimbrelOCX::MainClick);
    connect(ViewOrig, &QPushButton::clicked, this, &NimbrelOCX::ViewOrigClick);
    connect(ViewResult, &QPushButton::clicked, this, &NimbrelOCX::ViewResultClick);
}

// --- Event handlers --------------------------------------------------------------------------

void NimbrelOCX::keyPressEvent(QKeyEvent* event) {
    // A focused button takes Return itself; here it reached the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (CmdStart->isVisible() && CmdStart->isEnabled()) CmdStart->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NimbrelOCX::CmdStartClick() {
    if (busy_) return;
    if (!services_.mayTakePort()) return;
    busy_ = true;
    std::unique_ptr<SerialControl> serial = services_.makeSerialControl();
    if (!serial) {
        busy_ = false;
        s_.dialogs.beep();
        s_.dialogs.message("No serial port is available for the download." +
                               std::string(DownloadAbortedEnding),
                           Buttons::Ok, Icon::Critical);
        return;
    }
    DownloadContext c{.station = s_.station,
                      .calibration = s_.calibration,
                      .files = s_.files,
                      .openFiles = s_.openFiles,
                      .messages = s_.messages,
                      .link = s_.link,
                      .clock = s_.clock,
                      .dialogs = s_.dialogs,
                      .serial = *serial,
                      .window = *this,
                      .reportFailure = failureReport()};
    runDownload(c);
    serial.reset();  // the download is done with the control
    busy_ = false;
}

void NimbrelOCX::Option1Click(int index) {
    if (busy_) return;
    Option1[index == 0 ? 0 : 1]->setChecked(true);
    s_.link.choosePort(index + 1);
    // The settings writer closes the program's open files as part of its work.
    services_.saveSettings();
}

void NimbrelOCX::MainClick() {
    if (busy_) return;
    // The window keeps no file open between its operations, so there is nothing of its own to
    // close here; a live recording's D file stays open.
    ViewOrig->hide();
    ViewResult->hide();
    hide();
}

void NimbrelOCX::ViewOrigClick() {
    view(s_.files.DFileName);
}

void NimbrelOCX::ViewResultClick() {
    view(s_.files.PFileName);
}

void NimbrelOCX::view(const std::string& path) {
    if (busy_) return;
    s_.files.ViewPath = path;
    s_.files.ViewCommand = ViewCommandText;
    services_.showInEditor(path);
}

void NimbrelOCX::selectOption1AtStartUp(int index) {
    if (index == 1) {
        Option1Click(1);
    } else {
        showPortOption(0);
    }
}

void NimbrelOCX::showPortOption(int index) {
    Option1[index == 0 ? 0 : 1]->setChecked(true);
}

bool NimbrelOCX::CompileIt(const std::string& revisedName) {
    if (busy_) return false;
    busy_ = true;
    CompileContext c{.station = s_.station,
                     .calibration = s_.calibration,
                     .files = s_.files,
                     .openFiles = s_.openFiles,
                     .progress = *this,
                     .reportFailure = failureReport(),
                     .revisedName = revisedName,
                     .messages = &s_.messages};
    bool ok = nimbrel::CompileIt(c);
    if (!ok) Main->show();  // the user can always leave the window
    busy_ = false;
    return ok;
}

bool NimbrelOCX::startCompilation(const std::string& caption, const std::string& revisedName) {
    setStatusCaption(caption);
    setLabel2("");
    setEnabled(true);
    bringToFront(this);
    repaint();
    return CompileIt(revisedName);
}

std::function<void(const Failure&)> NimbrelOCX::failureReport() {
    return [this](const Failure& f) { services_.reportFailure(f); };
}

// --- What the long work shows ----------------------------------------------------------------

void NimbrelOCX::paintNow() {
    ++paintSteps_;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void NimbrelOCX::setProgressMaximum(std::uint64_t maximum) {
    progressMaximum_ = maximum;
    scale_ = maximum > static_cast<std::uint64_t>(INT_MAX) ? maximum / INT_MAX + 1 : 1;
    ProgressBar1->setRange(0, static_cast<int>(maximum / scale_));
    lastPaintedValue_ = -1;
}

void NimbrelOCX::setProgressValue(std::uint64_t value) {
    if (value > progressMaximum_) value = progressMaximum_;
    int bar = static_cast<int>(value / scale_);
    if (bar == ProgressBar1->value()) return;
    ProgressBar1->setValue(bar);
    const int maximum = ProgressBar1->maximum();
    const int step = maximum > BarSteps ? maximum / BarSteps : 1;
    if (lastPaintedValue_ < 0 || bar < lastPaintedValue_ || bar - lastPaintedValue_ >= step ||
        bar == maximum) {
        lastPaintedValue_ = bar;
        paintNow();
    }
}

void NimbrelOCX::setStatusCaption(const std::string& text) {
    RecordingText->setText(shownText(text));
    paintNow();
}

void NimbrelOCX::showViewButtons() {
    ViewOrig->show();
    ViewResult->show();
    Main->show();
    paintNow();
}

void NimbrelOCX::setLabel2(const std::string& text) {
    Label2->setText(shownText(text));
    paintNow();
}

void NimbrelOCX::setLabel3(const std::string& text) {
    Label3->setText(shownText(text));
    if (Label3->isVisible()) paintNow();
}

void NimbrelOCX::setLabel3Visible(bool visible) {
    Label3->setVisible(visible);
    paintNow();
}

void NimbrelOCX::setStatusVisible(bool visible) {
    RecordingText->setVisible(visible);
    paintNow();
}

void NimbrelOCX::setStartAndMainVisible(bool visible) {
    CmdStart->setVisible(visible);
    Main->setVisible(visible);
    // Hidden before a receive that blocks for seconds: painted now, so that no one clicks
    // buttons that are no longer there.
    if (!visible) paintNow();
}

void NimbrelOCX::setViewButtonsVisible(bool visible) {
    ViewOrig->setVisible(visible);
    ViewResult->setVisible(visible);
}

void NimbrelOCX::setWaitCursor(bool wait) {
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void NimbrelOCX::hideWindow() {
    hide();
}

void NimbrelOCX::closeEvent(QCloseEvent* event) {
    if (busy_)
        event->ignore();
    else
        event->accept();
}

}  // namespace nimbrel
