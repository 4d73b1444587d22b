#pragma once
// The graph window `NimbrelGraph`: nine stacked waveform bands for live data (its own polling
// timer, one segment per tick) or for a loaded P file (drawn once). The traces are painted into
// a picture of the window surface that is not kept across a hide or a Refresh; the frames, the
// baselines and the cursor lines are controls above it. Controls carry the names of the program's
// documentation as objectName ("Label8_4" for Label8(4), "Line1_3" for Line1(3)).
#include "graph/graph_layout.h"
#include "graph/graph_plot.h"
#include "graph/graph_state.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbrel {

class Dialogs;
class Failure;
class LivePace;
class FileTable;
struct BrowserState;
struct MessageState;
struct RecordingState;
struct StationData;
struct LiveDisplay;
class WindowServices;

// What the window works on, owned by the program.
struct GraphWindowContext {
    GraphWindowState& state;
    const StationData& station;       // WindAngle for the angle label
    const LiveDisplay& display;       // the value texts of the live labels
    const RecordingState& recording;  // RecordingOn, RecordCount, DiskRate
    MessageState& messages;           // MessageDetail for a failed load
    BrowserState& browser;            // the history slot InputSamples reads
    FileTable& openFiles;
    Dialogs& dialogs;
};

class NimbrelGraph : public QWidget {
    Q_OBJECT
  public:
    // The services poll the live display at each tick and show a failed load in the message
    // window.
    NimbrelGraph(GraphWindowContext context, WindowServices& services, QWidget* owner = nullptr);

    // Show Graph after the main window's guard, once the main window has set RunIt to "Stop"
    // and stopped its own timer: value labels shown, rate text, Line2 hidden, Timer1 on, the
    // window shown, then the full redraw.
    void openForLive();
    // InputSamples: loads the file of the current history slot and draws it.
    void InputSamples();
    // The same for a given file (full path, and the plain name the name test looks at).
    void loadFile(const std::string& path, const std::string& name);
    // Stops this window's polling (link failure, recording).
    void stopPolling();
    // Copies the state into the controls; the wiring calls it after changing the state itself.
    void syncControls();
    // When a shown window takes live polls into its controls (every poll unless a pace is set).
    LivePace& livePace() { return *pace_; }

    // The Refresh and Main buttons' actions.
    void RefreshItClick();
    void CloseGraphClick();
    // What the window's own close box does once the window has closed.
    void closeBoxPressed();
    // One tick of Timer1: poll, Line2, Graphit, value labels.
    void Timer1Tick();

    // The picture of the traces, in pixels (15 twips each).
    const QImage& traces() const { return traces_; }
    const GraphGeometry& geometry() const { return geometry_; }

    QTimer Timer1;

    std::array<QLabel*, 10> Label8{};
    QLabel *SampleText, *Label11;
    QLineEdit *Text1, *Recording;
    QPushButton *RefreshIt, *CloseGraph;
    std::array<QWidget*, 9> Line1{};  // the baselines
    QWidget *Line2, *Line3, *Line5;   // wrap marker, label column edge, live cursor
    QFrame *Shape1, *Shape2;          // the plot frame and the label column frame

  signals:
    // Main or the close box: the main window is to be shown, with its polling timer enabled
    // when asked.
    void mainRequested(bool enableMainTimer);
    // The main window's SampleCount is to show `text`.
    void sampleCountShown(const std::string& text);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    // What the ticks since the last showing changed: the controls and the new pixels.
    void showTick();
    void clearTraces();
    void repaintCleared();
    void leaveFileView();
    // Draws into the picture of the traces; redrawAll also repaints the whole window.
    template <typename Draw> void drawTraces(Draw&& draw);
    template <typename Draw> void redrawAll(Draw&& draw);

    GraphWindowContext c_;
    WindowServices& services_;
    GraphWindowState& s_;
    GraphGeometry geometry_;
    QImage traces_;
    LivePace* pace_ = nullptr;  // when the ticks' texts and new pixels reach the screen
    QRect dirty_;               // pixels the ticks changed since they last did
    QWidget* owner_;
    bool centred_ = false;
    bool inTick_ = false;
};

}  // namespace nimbrel
