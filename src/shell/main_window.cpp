#include "shell/main_window.h"

#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"

#include "logdata/download_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/live_pace_ui.h"
#include "shell/editor_launch.h"
#include "shell/gauge_layout.h"
#include "shell/gauge_ui.h"
#include "shell/live_recording.h"
#include "shell/main_look_ui.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/timing_list.h"
#include "station/numbers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

namespace nimbrel {

namespace {
const QColor Panel(28, 44, 62), PanelText(214, 226, 238);
}  // namespace

Nimbrel::Nimbrel(Program& program, QWidget* parent)
    : QWidget(parent), p_(program), poll_{program.platform.port,
                                          program.platform.clock,
                                          program.link,
                                          program.station,
                                          program.calibration,
                                          program.graph,
                                          p_.display,
                                          DisplayLimits{},
                                          {},
                                          {}} {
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
    poll_.serialFail = [this] { return SerialFail(); };
    poll_.recordLine = [this] {
        const RecordedLine r = recordLineOfPoll(p_);
        if (r.written) showRecordedCount();
        if (r.failure) {
            showRecordingIdle();
            if (p_.reportFailure) p_.reportFailure(*r.failure);
        }
    };
    poll_.limits.westLineX1 = WestLine.x1;
    poll_.limits.westLineY1 = WestLine.y1;
    for (int i = 0; i < 7; ++i)
        poll_.limits.gaugeMax[i] = Vbar[i]->maximum();
    poll_.limits.gaugeMax[WindBarIndex] = WindBar->maximum();
    poll_.limits.sliderNSMin = SliderNS->minimum();
    poll_.limits.sliderNSMax = SliderNS->maximum();
    poll_.limits.sliderWEMin = SliderWE->minimum();
    poll_.limits.sliderWEMax = SliderWE->maximum();
    showCalibration();
    showRateCaption();
}

Nimbrel::~Nimbrel() = default;

void Nimbrel::connectCommands() {
    connect(RunIt, &QPushButton::clicked, this, &Nimbrel::RunItClick);
    connect(ChangeSettings, &QPushButton::clicked, this, &Nimbrel::ChangeSettingsClick);
    connect(ReloadTimings, &QPushButton::clicked, this, &Nimbrel::ReloadTimingsClick);
    connect(Beaufort, &QPushButton::clicked, this, &Nimbrel::BeaufortClick);
    connect(GraphScreen, &QPushButton::clicked, this, [this] {
        if (inSettingsMode()) return p_.platform.dialogs.warn(GraphRefusal);
        handPollingToGraph();
        emit showGraphRequested();
    });
    connect(HexDecButton, &QPushButton::clicked, this, [this] {
        if (recordingGuard()) return;
        emit hexRequested();
    });
    connect(Dir, &QPushButton::clicked, this, [this] {
        if (inSettingsMode()) return p_.platform.dialogs.warn(DirectoryRefusal);
        if (recordingGuard()) return;
        setPolling(false);
        emit directoryRequested();
    });
    connect(Recording, &QPushButton::clicked, this, &Nimbrel::RecordingClick);
    List1->viewport()->installEventFilter(this);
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

void Nimbrel::setScaleTick(int scale, int index, double y) {
    auto& t = scaleTicks[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    t.y1 = t.y2 = y;
    update();
}

void Nimbrel::setScaleLabelTop(int scale, int index, double top) {
    QLabel* l = scaleLabels[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    if (!l) return;
    l->setProperty("twipTop", top);
    l->move(l->x(), px(top));
}

void Nimbrel::setRainbowRing(int k, double left, double top, double size, QColor colour) {
    Shape3[static_cast<size_t>(k)] = {left, top, size, size, colour, RainbowBorderWidth, false};
    update();
}

void Nimbrel::showDisplay() {
    // What a poll leaves for the showing, kept until it runs: a moved dot, a wrapped row
    // counter (the graph's marker does not wait).
    if (p_.display.dotSet) dotMoved_ = true;
    if (p_.display.graphWrapped) p_.graphView.Line2Visible = true;
    pace_->show([this] { applyDisplay(); });
}

void Nimbrel::applyDisplay() {
    const LiveDisplay& d = p_.display;
    for (size_t i = 0; i < 10; ++i) {
        QString t = QString::fromLatin1(d.now[i].c_str());
        if (Now[i]->text() != t) Now[i]->setText(t);
    }
    // The newest value of each gauge; a gauge repaints only when its value changes.
    for (int i = 0; i < 8; ++i)
        (i < 7 ? Vbar[static_cast<size_t>(i)] : WindBar)
            ->setValue(d.gauges[static_cast<size_t>(i)]);
    auto set = [](QLabel* l, const std::string& s) {
        QString t = QString::fromLatin1(s.c_str());
        if (l->text() != t) l->setText(t);
    };
    set(HumidQty, d.HumidQty);
    set(SoilQty, d.SoilQty);
    set(LightQty, d.LightQty);
    set(WaterQty, d.WaterQty);
    set(TempQtyC0, d.TempQtyC0);
    set(TempQtyF0, d.TempQtyF0);
    set(BaromQty, d.BaromQty);
    set(WindNdiff, d.WindNdiff);
    set(WindWdiff, d.WindWdiff);
    set(Degrees, d.Degrees);
    set(WindQtyK0, d.WindQtyK0);
    set(WindQtyM0, d.WindQtyM0);
    set(ForceW, d.ForceW);
    set(TempQtyF1, d.TempQtyF1);
    set(TempQtyC1, d.TempQtyC1);
    set(SampleCount, d.SampleCount);
    if (Picture1->isHidden() == d.Picture1Visible) Picture1->setVisible(d.Picture1Visible);
    if (rainbowShown_ != d.rainbowVisible) {
        rainbowShown_ = d.rainbowVisible;
        for (auto& ring : Shape3)
            ring.visible = d.rainbowVisible;
        const Circle& outer = Shape3[0];
        update(twipRect(outer.left, outer.top, outer.width, outer.height).adjusted(-3, -3, 3, 3));
    }
    if (dotMoved_) {
        dotMoved_ = false;
        QRect old = twipRect(Shape4Left, Shape4Top, DotSize, DotSize).adjusted(-2, -2, 2, 2);
        Shape4Left = d.dotLeft;
        Shape4Top = d.dotTop;
        update(old);
        update(twipRect(Shape4Left, Shape4Top, DotSize, DotSize).adjusted(-2, -2, 2, 2));
    }
    SliderNS->setValue(static_cast<int>(d.SliderNS));
    SliderWE->setValue(static_cast<int>(d.SliderWE));
}

void Nimbrel::paintEvent(QPaintEvent* event) {
    // Labels over the panel repaint it under them at every poll: draw only what the region needs.
    const QRect dirty = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto circle = [&](const Circle& c) {
        return QRectF(c.left / TwipsPerPixel, c.top / TwipsPerPixel, c.width / TwipsPerPixel,
                      c.height / TwipsPerPixel);
    };
    const QRectF roseArea = circle(Shape3[0]).adjusted(-4, -4, 4, 4);
    if (roseArea.intersects(dirty)) {
        // The wind rose.
        QRectF rose = circle(Shape1);
        QRadialGradient bg(rose.center(), rose.width() / 2);
        bg.setColorAt(0, QColor(30, 62, 96));
        bg.setColorAt(1, QColor(14, 30, 48));
        painter.setBrush(bg);
        painter.setPen(QPen(Shape1.border, Shape1.borderWidth));
        painter.drawEllipse(rose);
        painter.setPen(QPen(QColor(80, 120, 160), 1, Qt::DotLine));
        painter.drawLine(QPointF(rose.center().x(), rose.top()),
                         QPointF(rose.center().x(), rose.bottom()));
        painter.drawLine(QPointF(rose.left(), rose.center().y()),
                         QPointF(rose.right(), rose.center().y()));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(rose.adjusted(rose.width() / 4, rose.height() / 4, -rose.width() / 4,
                                          -rose.height() / 4));
        for (const Circle& ring : Shape3) {
            if (!ring.visible) continue;
            painter.setPen(QPen(ring.border, ring.borderWidth));
            painter.drawEllipse(circle(ring));
        }
        // The direction dot.
        painter.setPen(QPen(QColor(255, 230, 230), 1));
        painter.setBrush(QColor(255, 40, 40));
        painter.drawEllipse(QRectF(Shape4Left / TwipsPerPixel, Shape4Top / TwipsPerPixel,
                                   DotSize / TwipsPerPixel, DotSize / TwipsPerPixel));
    }
    // Scale ticks.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(170, 190, 210));
    for (const auto& scale : scaleTicks)
        for (const TickLine& t : scale) {
            if (t.y1 <= 0) continue;
            QPointF a(t.x1 / TwipsPerPixel, t.y1 / TwipsPerPixel),
                b(t.x2 / TwipsPerPixel, t.y2 / TwipsPerPixel);
            if (dirty.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).toAlignedRect()))
                painter.drawLine(a, b);
        }
    painter.setPen(QColor(110, 130, 150));
    for (int v = 0; v <= 100; v += 10) {
        const double y = percentTickY(v) / TwipsPerPixel;
        painter.drawLine(QPointF(PercentTickX1 / TwipsPerPixel, y),
                         QPointF(PercentTickX2 / TwipsPerPixel, y));
    }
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
        p_.graphView.timerEnabled = false;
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
    if (portForDownload(p_) == PortForDownload::Refused) {
        showNotice16();
        return false;
    }
    setPolling(false);
    return true;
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
    if (!GetSerial(poll_, CheckAverage->isChecked())) return false;
    showDisplay();
    return true;
}

void Nimbrel::showFromGraph(bool polling) {
    bringToFront(this);
    if (inSettingsMode()) polling = false;  // the settings mode suspends sampling
    setPolling(polling);
}

void Nimbrel::Timer1Tick() {
    if (ocx_ && ocx_->busy()) return;  // a download or compilation repaints; no poll meanwhile
    if (GetSerial(poll_, CheckAverage->isChecked())) showDisplay();
    // The notice stays up long enough to be read; the first poll after that hides it.
    if (!Text16->isHidden() &&
        p_.platform.clock.elapsedSeconds() - noticeShownAt_ >= RecordingNoticeSeconds)
        Text16->hide();
}

void Nimbrel::RunItClick() {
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
        p_.graphView.Text1 = "0";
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
    RecordingText->setText(QString::number(p_.recorder.state().RecordCount));
}

void Nimbrel::OpenDownloadWindow() {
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
    if (const char* refusal = recordingRefusal(p_.shell)) return p_.platform.dialogs.warn(refusal);
    setPolling(false);
    if (ocx_) ocx_->setProgressValue(0);
    const RecordingOutcome o = nimbrel::RecordingClick(p_);
    switch (o.action) {
    case RecordingAction::Ended:
        if (o.failure && p_.reportFailure) p_.reportFailure(*o.failure);
        showRecordingIdle();
        Label5->setStyleSheet("");
        p_.graphView.RecordingVisible = false;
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
        if (p_.reportFailure) p_.reportFailure(*o.failure);
        break;
    case RecordingAction::Started:
        p_.graphView.RecordingVisible = true;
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
    p_.graphView.timerEnabled = false;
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
    setPolling(true);
}

void Nimbrel::closeEvent(QCloseEvent* e) {
    Timer1.stop();
    p_.openFiles.closeAll();
    e->accept();
    emit closed();
}

}  // namespace nimbrel
