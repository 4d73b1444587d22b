#include "shell/main_window.h"

#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"

#include "logdata/download_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/live_pace_ui.h"
#include "platform/port_io.h"
#include "program/live_recording.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "program/timing_list.h"
#include "shell/editor_launch.h"
#include "shell/gauge_ui.h"
#include "shell/main_look_ui.h"
#include "station/numbers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace nimbrel {

namespace {
const QColor Panel(28, 44, 62), PanelText(214, 226, 238);
}  // namespace

Nimbrel::Nimbrel(Program& program, QWidget* parent) : QWidget(parent), p_(program) {
    setObjectName("Nimbrel");
    setWindowTitle(MainCaption);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Panel);
    pal.setColor(QPalette::WindowText, PanelText);
    setPalette(pal);
    setFixedSize(px(MainWidth), px(MainHeight));
    build();
    connectCommands();
    pace_ = new LivePace(this);

    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &Nimbrel::Timer1Tick);
    p_.poller.onLinkFailure([this] { return SerialFail(); });
    p_.poller.addListener(&listener_);
    DisplayLimits& limits = p_.poller.limits();
    limits.westLineX1 = WestLine.x1;
    limits.westLineY1 = WestLine.y1;
    for (int i = 0; i < 7; ++i)
        limits.gaugeMax[i] = Vbar[i]->maximum();
    limits.gaugeMax[WindBarIndex] = WindBar->maximum();
    limits.sliderNSMin = SliderNS->minimum();
    limits.sliderNSMax = SliderNS->maximum();
    limits.sliderWEMin = SliderWE->minimum();
    limits.sliderWEMax = SliderWE->maximum();
    showCalibration();
    showRateCaption();
}

Nimbrel::~Nimbrel() {
    p_.poller.removeListener(&listener_);
    p_.poller.onLinkFailure({});
}

void Nimbrel::recordLineOfPoll() {
    // A written line's count shows with the display (applyDisplay), at its pace.
    const RecordedLine r = nimbrel::recordLineOfPoll(p_);
    if (r.failure) {
        showRecordingIdle();
        p_.reportFailure(*r.failure);
    }
}

void Nimbrel::connectCommands() {
    connect(RunIt, &QPushButton::clicked, this, &Nimbrel::RunItClick);
    connect(ChangeSettings, &QPushButton::clicked, this, &Nimbrel::ChangeSettingsClick);
    connect(ReloadTimings, &QPushButton::clicked, this, &Nimbrel::ReloadTimingsClick);
    connect(Beaufort, &QPushButton::clicked, this, &Nimbrel::BeaufortClick);
    connect(GraphScreen, &QPushButton::clicked, this, [this] {
        PollingEvent event(*this);
        if (inSettingsMode()) return p_.platform.dialogs.warn(GraphRefusal);
        handPollingToGraph();
        emit showGraphRequested();
    });
    connect(HexDecButton, &QPushButton::clicked, this, [this] {
        if (recordingGuard()) return;
        emit hexRequested();
    });
    connect(Dir, &QPushButton::clicked, this, [this] {
        PollingEvent event(*this);
        if (inSettingsMode()) return p_.platform.dialogs.warn(DirectoryRefusal);
        if (recordingGuard()) return;
        setPolling(false);
        emit directoryRequested();
    });
    connect(Recording, &QPushButton::clicked, this, &Nimbrel::RecordingClick);
    List1->viewport()->installEventFilter(this);
    List1->installEventFilter(this);
    connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
        rowJustChanged_ = true;
        List1Click(row);
    });
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (rowJustChanged_) {
            rowJustChanged_ = false;
            return;
        }
        List1Click(List1->row(item));
    });
}

// --- Showing state ---------------------------------------------------------------------------

void Nimbrel::showCalibration() {
    const Calibration& c = p_.calibration;
    auto show = [](QLineEdit* e, const std::string& text) {
        e->setText(QString::fromLatin1(text.c_str()));
        e->setCursorPosition(0);  // the text from its start, also when wider than the box
    };
    for (size_t i = 0; i < 6; ++i) {
        show(Max[i], c.Max[i]);
        show(Min[i], c.Min[i]);
    }
    for (size_t i = 0; i < 8; ++i) {
        show(Comp[i], c.Comp[i]);
        show(TempComp[i], c.TempComp[i]);
    }
    show(Rainbow, c.Rainbow);
    show(TempRef, c.TempRef);
}

bool Nimbrel::eventFilter(QObject* watched, QEvent* event) {
    // The focus that Tab brings makes the list's top line current when none is: that is no
    // click (it would launch the editor), so the list takes the focus without a word.
    if (watched == List1 && event->type() == QEvent::FocusIn) {
        const QSignalBlocker quiet(List1);
        static_cast<QObject*>(List1)->event(event);
        return true;
    }
    // Every press on the list is a new click, also when a message box took the release of the
    // one before (its itemClicked never came).
    if (watched == List1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) rowJustChanged_ = false;
        return QWidget::eventFilter(watched, event);
    }
    // A calibration box that loses the focus shows its text from the start again.
    if (event->type() == QEvent::FocusOut)
        if (auto* e = qobject_cast<QLineEdit*>(watched)) e->setCursorPosition(0);
    return QWidget::eventFilter(watched, event);
}

void Nimbrel::calibrationEdited() {
    Calibration& c = p_.calibration;
    auto text = [](QLineEdit* e) { return e->text().toLatin1().toStdString(); };
    for (size_t i = 0; i < 6; ++i) {
        c.Max[i] = text(Max[i]);
        c.Min[i] = text(Min[i]);
    }
    for (size_t i = 0; i < 8; ++i) {
        c.Comp[i] = text(Comp[i]);
        c.TempComp[i] = text(TempComp[i]);
    }
    c.Rainbow = text(Rainbow);
    c.TempRef = text(TempRef);
}

void Nimbrel::showTimingList() {
    QSignalBlocker block(List1);
    List1->clear();
    for (const std::string& e : p_.timings.List1)
        List1->addItem(QString::fromLatin1(e.c_str()));
    List1->setCurrentRow(p_.timings.selected);
    rowJustChanged_ = false;
}

void Nimbrel::showRateCaption() {
    SampleText->setText(QString::fromLatin1(p_.timings.SampleText.c_str()));
}

// --- Commands ----------------------------------------------------------------------------------

bool Nimbrel::inSettingsMode() const {
    return p_.shell.settingsMode;
}

void Nimbrel::setPolling(bool on) {
    p_.shell.polling = on;
    if (on) {
        Timer1.start();
    } else {
        Timer1.stop();
        p_.graphState.timerEnabled = false;
        emit graphTimerStopRequested();
    }
    RunIt->setText(on ? RunItPolling : RunItIdle);
}

void Nimbrel::handPollingToGraph() {
    Timer1.stop();
    p_.shell.polling = true;
    RunIt->setText(RunItPolling);
}

bool Nimbrel::mayTakePortForDownload() {
    PollingEvent event(*this);
    if (portForDownload(p_) == PortForDownload::Refused) {
        showNotice16();
        return false;
    }
    setPolling(false);
    p_.platform.port.release();  // the download's serial control opens the device next
    return true;
}

bool Nimbrel::pollingTimerOn() const {
    return Timer1.isActive() || p_.graphState.timerEnabled;
}

void Nimbrel::settlePolling() {
    if (pollingTimerOn()) return;
    p_.poller.stopped();
    p_.platform.port.release();
}

void Nimbrel::showNotice16() {
    p_.platform.dialogs.beep();
    noticeShownAt_ = p_.platform.clock.elapsedSeconds();
    Text16->show();
    Text16->raise();
}

bool Nimbrel::recordingGuard() {
    if (!p_.recorder.running()) return false;
    showNotice16();
    return true;
}

bool Nimbrel::pollForGraph() {
    if (ocx_ && ocx_->busy()) return false;
    PollingEvent event(*this);  // a link failure in the poll may stop both timers
    return p_.poller.poll(CheckAverage->isChecked());
}

void Nimbrel::showFromGraph(bool polling) {
    PollingEvent event(*this);
    bringToFront(this);
    if (inSettingsMode()) polling = false;  // the settings mode suspends sampling
    setPolling(polling);
}

void Nimbrel::Timer1Tick() {
    if (ocx_ && ocx_->busy()) return;  // a download or compilation repaints; no poll meanwhile
    if (p_.poller.busy()) return;      // no tick inside a poll
    PollingEvent event(*this);         // a link failure in the poll may stop both timers
    p_.poller.poll(CheckAverage->isChecked());
    // The notice stays up long enough to be read; the first poll after that hides it.
    if (!Text16->isHidden() &&
        p_.platform.clock.elapsedSeconds() - noticeShownAt_ >= RecordingNoticeSeconds)
        Text16->hide();
}

void Nimbrel::RunItClick() {
    PollingEvent event(*this);
    if (!p_.shell.polling) {
        if (inSettingsMode()) return p_.platform.dialogs.warn(RunRefusal);
        setPolling(true);
    } else {
        setPolling(false);
    }
}

void Nimbrel::setBoxesEditable(bool editable, bool allTempComp) {
    auto setBox = [&](QLineEdit* e) {
        e->setReadOnly(!editable);
        e->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);  // locked: no Tab stop
        // A new style sheet would put the application's default font on the box: both looks
        // keep the window's font.
        const QFont keep = e->font();
        e->setStyleSheet(colourStyle(editable ? QColor(255, 255, 255) : Cyan));
        e->setFont(keep);
        if (!editable) e->setCursorPosition(0);  // locked, the box shows its text from the start
    };
    for (auto* e : Max)
        setBox(e);
    for (auto* e : Min)
        setBox(e);
    for (size_t i = 0; i < 8; ++i)
        if (allTempComp || i < 6) setBox(TempComp[i]);
    for (auto* e : Comp)
        setBox(e);
    setBox(Rainbow);
    setBox(TempRef);
}

void Nimbrel::ChangeSettingsClick() {
    PollingEvent event(*this);
    if (recordingGuard()) return;
    setPolling(false);
    if (!inSettingsMode()) {
        p_.shell.settingsMode = true;
        ChangeSettings->setText(ChangeSettingsActive);
        p_.platform.dialogs.beep();
        Text15->show();
        Text15->raise();
        setBoxesEditable(true, false);
        showTimingList();
        List1->show();
        List1->raise();
        colourButton(ChangeSettings, Yellow);
    } else {
        if (!SaveSettings(p_)) return;
        setBoxesEditable(false, true);
        List1->hide();
        p_.shell.settingsMode = false;
        ChangeSettings->setText(ChangeSettingsIdle);
// GCC 12 warns of an overlapping copy in this std::string assignment (-Wrestrict), a known false
// positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        p_.graphState.Text1 = "0";
#pragma GCC diagnostic pop
        emit graphStateChanged();
        Text15->hide();
        colourButton(ChangeSettings, Cyan);
        ChangeSettings->setFocus();
    }
}

void Nimbrel::List1Click(int row) {
    switch (nimbrel::List1Click(p_, row)) {
    case ListClick::EditSettings:
        if (EditIn(p_)) {
            ChangeSettings->hide();
            ReloadTimings->show();
        }
        break;
    case ListClick::SelectEntry4:
        // After the click that chose the heading line is done, so that the mouse's own
        // selection of that line does not stay highlighted over entry 4.
        QMetaObject::invokeMethod(
            this, [this] { List1->setCurrentRow(4); }, Qt::QueuedConnection);
        break;
    case ListClick::Apply:
        p_.timings.selected = row;
        showRateCaption();
        break;
    case ListClick::Nothing:
        break;
    }
}

void Nimbrel::ReloadTimingsClick() {
    std::string problem;
    if (!nimbrel::ReloadTimings(p_, problem)) p_.platform.dialogs.warn(problem);
    showTimingList();
    ReloadTimings->hide();
    ChangeSettings->show();
    p_.openFiles.closeAll();
}

void Nimbrel::BeaufortClick() {
    if (recordingGuard()) return;
    showInEditor(p_, helpFilePath("NimbrelBeaufort.txt"));
}

void Nimbrel::showRecordedCount() {
    // Set when it changes only: a new text repaints the styled box and the window under it.
    const QString count = QString::number(p_.recorder.state().RecordCount);
    if (RecordingText->text() != count) RecordingText->setText(count);
}

void Nimbrel::OpenDownloadWindow() {
    PollingEvent event(*this);
    setPolling(false);
    if (!ocx_) return;
    ocx_->setEnabled(true);
    ocx_->setStartAndMainVisible(true);
    bringToFront(ocx_);
}

void Nimbrel::showRecordingIdle() {
    Recording->setText(RecordingIdle);
    colourButton(Recording, Green);
}

void Nimbrel::RecordingClick() {
    PollingEvent event(*this);
    if (const char* refusal = recordingRefusal(p_.shell)) return p_.platform.dialogs.warn(refusal);
    setPolling(false);
    if (ocx_) ocx_->setProgressValue(0);
    const RecordingOutcome o = nimbrel::RecordingClick(p_);
    switch (o.action) {
    case RecordingAction::Ended:
        if (o.failure) p_.reportFailure(*o.failure);
        showRecordingIdle();
        Label5->setStyleSheet("");
        p_.graphState.RecordingVisible = false;
        emit graphStateChanged();
        RecordingText->hide();
        Label5->hide();
        if (ocx_) {
            ocx_->startCompilation(o.compileCaption);
        }
        // Polling resumes with the first tick after the compilation.
        setPolling(true);
        break;
    case RecordingAction::OpenDownload:
        OpenDownloadWindow();
        break;
    case RecordingAction::StartFailed:
        p_.reportFailure(*o.failure);
        break;
    case RecordingAction::Started:
        p_.graphState.RecordingVisible = true;
        emit graphStateChanged();
        RecordingText->setStyleSheet("background-color: yellow; color: black;");
        RecordingText->show();
        Recording->setText(RecordingActive);
        colourButton(Recording, Cyan);
        Label5->setText(shownText(p_.files.DFileName));
        Label5->setStyleSheet("background-color: yellow; color: black;");
        Label5->show();
        showRecordedCount();
        setPolling(true);
        break;
    }
}

bool Nimbrel::SerialFail() {
    return nimbrel::SerialFail(p_, *this).retry;
}

void Nimbrel::stopPolling() {
    Timer1.stop();
    p_.graphState.timerEnabled = false;
    emit graphTimerStopRequested();
}

void Nimbrel::disableDownloadWindow() {
    if (ocx_) ocx_->setEnabled(false);
}

void Nimbrel::showIdle() {
    p_.shell.polling = false;
    RunIt->setText(RunItIdle);
    Recording->setText(RecordingIdle);
}

void Nimbrel::hideGraph() {
    emit graphHideRequested();
}

void Nimbrel::enableDownloadWindow() {
    if (ocx_) ocx_->setEnabled(true);
}

void Nimbrel::showPort(int comPort) {
    emit portChosen(comPort);
}

void Nimbrel::startPolling() {
    // Retrying the same address polls again at once; RunIt keeps reading "Run" and the mode
    // stays stopped, so its next click starts polling as from the stopped state.
    Timer1.start();
}

void Nimbrel::closeEvent(QCloseEvent* e) {
    {
        // The program's end: both timers off, the listeners told.
        PollingEvent event(*this);
        stopPolling();
    }
    p_.openFiles.closeAll();
    e->accept();
    emit closed();
}

}  // namespace nimbrel
