#pragma once
// The main window `Nimbrel`: the calibration grid, the gauges, the wind rose, the value texts
// and the command buttons. It wires events and shows state; the decisions and texts come from
// the logic in src/station and src/shell.
#include "program/recording_commands.h"
#include "shell/main_layout.h"
#include "station/live_display.h"
#include "station/poll_listener.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QPainter;

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

namespace nimbrel {

struct Program;
class Gauge;
class NimbrelOCX;
class LivePace;

// Texts of the guards.
inline constexpr const char* RunRefusal =
    "You must click Save New Settings before the Run button becomes active again";
inline constexpr const char* GraphRefusal =
    "You must click Save New Settings before the Graph button becomes active again";
inline constexpr const char* DirectoryRefusal =
    "You must click Save New Settings before the Directory button becomes active again";

// A line drawn on the window surface (scale ticks), in twips.
struct TickLine {
    double x1, y1, x2, y2;
};

// A circle drawn on the window surface (the rose, the rainbow rings), in twips.
struct Circle {
    double left, top, width, height;
    QColor border;
    int borderWidth;
    bool visible;
};

class Nimbrel : public QWidget, private LinkFailureView {
    Q_OBJECT
  public:
    explicit Nimbrel(Program& program, QWidget* parent = nullptr);
    ~Nimbrel() override;

    Program& program() { return p_; }

    // One tick of the polling timer: a poll, then the notice Text16 is hidden.
    void Timer1Tick();
    // The graph window hands back to this window (its Main button or its close box): shown and
    // raised, with polling on and RunIt "Stop", or off and RunIt "Run", so that the caption
    // always says what the timer does.
    void showFromGraph(bool polling);
    // One poll for the graph window's timer: GetSerial and the display; true when a frame was
    // shown.
    bool pollForGraph();
    // When a shown window takes live polls into its controls (every poll unless a pace is set).
    LivePace& livePace() { return *pace_; }
    // The link failure dialogue; returns true when polling is to retry at once.
    bool SerialFail();
    bool inSettingsMode() const;
    // Live polling on or off under this window's timer; RunIt's caption follows. Off also stops
    // the graph window's polling.
    void setPolling(bool on);
    // Show Graph: polling goes on under the graph window's timer.
    void handPollingToGraph();
    // The download window's Start asks for the port: refused (the recording notice) while a
    // recording runs, else live polling stops first.
    bool mayTakePortForDownload();

    // Shows the program state in the controls (after the settings file was read).
    void showCalibration();
    void showTimingList();
    void showRateCaption();
    // The download window, which the Recording button opens and the compilation reports in.
    void attachDownloadWindow(NimbrelOCX* ocx) { ocx_ = ocx; }
    // Opens the download window for a download: polling off, Start and Main shown.
    void OpenDownloadWindow();
    void RecordingClick();

    // Places the scale ticks and labels and the rainbow rings (start-up).
    void setScaleTick(int scale, int index, double y);
    void setScaleLabelTop(int scale, int index, double top);
    void setRainbowRing(int k, double left, double top, double size, QColor colour);

    QTimer Timer1;

    // Controls, named as the program's documentation names them.
    QPushButton *RunIt, *ChangeSettings, *ReloadTimings, *GraphScreen, *HexDecButton, *Beaufort;
    QPushButton *Dir, *Recording;
    std::array<QLineEdit*, 6> Max{}, Min{};
    std::array<QLineEdit*, 8> Comp{}, TempComp{};
    QLineEdit *Rainbow, *TempRef;
    std::array<QLineEdit*, 10> Now{};  // HumidNow .. WindNowE
    std::array<Gauge*, 7> Vbar{};
    Gauge* WindBar;
    QLabel *HumidQty, *SoilQty, *LightQty, *WaterQty, *TempQtyC0, *TempQtyF0, *BaromQty;
    QLabel *WindNdiff, *WindWdiff, *Degrees, *WindQtyK0, *WindQtyM0, *ForceW, *TempQtyF1,
        *TempQtyC1;
    QLabel *SampleCount, *SampleText, *Picture1, *Text15, *Text16, *Label5, *RecordingText;
    QSlider *SliderNS, *SliderWE;
    QCheckBox* CheckAverage;
    QListWidget* List1;
    // Scales: 0 °F of the temperature gauge (Line7/Label11), 1 mB (Line11/Label15),
    // 2 °F of the chill gauge (Line33/Label1), 3 km/h (Line32/Label23).
    std::array<std::vector<TickLine>, 4> scaleTicks;
    std::array<std::vector<QLabel*>, 4> scaleLabels;
    std::array<Circle, 8> Shape3{};
    Circle Shape1{};
    double Shape4Left = 0, Shape4Top = 0;  // the direction dot, twips
    TickLine WestLine{};

  signals:
    // Show Graph after its guard, polling handed to the graph window.
    void showGraphRequested();
    // Hex after its guard.
    void hexRequested();
    // Directory after its guards, polling stopped.
    void directoryRequested();
    // The graph window is to stop polling, or also to hide (a link failure).
    void graphTimerStopRequested();
    void graphHideRequested();
    // The graph window's shared texts changed.
    void graphStateChanged();
    // The port chosen after a link failure (1 or 2): the download window shows the same port.
    void portChosen(int comPort);
    // The window closed: the program ends at once.
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    // Creates the controls from the layout table (main_controls_ui.cpp).
    void build();
    QWidget* makeControl(const MainControl& control);
    void connectCommands();
    // A poll's display: at once, or at the pace of a shown window (applyDisplay).
    void showDisplay();
    void applyDisplay();
    void setBoxesEditable(bool editable, bool allTempComp);
    void showNotice16();
    bool recordingGuard();
    void RunItClick();
    void ChangeSettingsClick();
    void ReloadTimingsClick();
    void BeaufortClick();
    void List1Click(int row);
    void calibrationEdited();

    void recordLineOfPoll();
    void showRecordedCount();
    void showRecordingIdle();

    // LinkFailureView.
    void stopPolling() override;
    void disableDownloadWindow() override;
    void showIdle() override;
    void hideGraph() override;
    void enableDownloadWindow() override;
    void showPort(int comPort) override;
    void startPolling() override;

    // Held for the length of an event that may switch the polling timers: when the outermost one
    // ends with both timers off, polling has stopped (a click that turns them off and on again
    // within itself is no stop).
    class PollingEvent {
      public:
        explicit PollingEvent(Nimbrel& w) : w_(w) { ++w_.pollingEvents_; }
        ~PollingEvent() {
            if (--w_.pollingEvents_ == 0) w_.settlePolling();
        }
        PollingEvent(const PollingEvent&) = delete;
        PollingEvent& operator=(const PollingEvent&) = delete;

      private:
        Nimbrel& w_;
    };
    // Both timers off: the poll's listeners hear that polling stopped and the device is given up
    // until the next poll takes it.
    void settlePolling();
    bool pollingTimerOn() const;

    Program& p_;
    int pollingEvents_ = 0;
    NimbrelOCX* ocx_ = nullptr;
    double noticeShownAt_ = -1e300;  // when Text16 was last shown, on the clock
    LivePace* pace_ = nullptr;       // when a shown window takes the newest poll into its controls
    // The window's listeners of the poll pipeline: the recorded line of a running recording,
    // right after the frame was decoded, and the display.
    struct Listener : PollListener {
        explicit Listener(Nimbrel& w) : window(w) {}
        void decoded() override { window.recordLineOfPoll(); }
        void polled(const LiveDisplay&, const LocalTime&) override { window.showDisplay(); }
        Nimbrel& window;
    };
    Listener listener_{*this};
    bool rowJustChanged_ = false;
    bool rainbowShown_ = false;
    bool dotMoved_ = false;  // a poll moved the direction dot since the last showing
    // The wind rose with its rings over the panel, as last drawn: copied where a showing
    // repaints part of it, drawn again when the rose or a ring changes.
    void drawRose(QPainter& painter) const;
    QImage roseImage_;
    Circle roseImageRose_{};
    std::array<Circle, 8> roseImageRings_{};
};

}  // namespace nimbrel
