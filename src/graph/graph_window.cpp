#include "graph/graph_window.h"

#include "platform/framed_button_ui.h"
#include "platform/twips_ui.h"

#include "browser/browser_state.h"
#include "graph/graph_file.h"
#include "graph/graph_layout.h"
#include "message/message_response.h"
#include "message/window_services.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/live_pace_ui.h"
#include "station/shared_state.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace nimbrel {

namespace {

// Takes the length from the string, not from a terminator, and maps each byte to the character of
// the same code.
QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The colour number holds red in its lowest byte, then green, then blue: 65535 is &HFFFF, giving
// red 255, green 255, blue 0, which is yellow.
QColor colourOf(long c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

const QColor DarkBlue(0, 0, 128);
const QColor Cyan(0, 255, 255);

// The traces as the picture of the window takes them: points and one-pixel lines set straight
// into its pixels, twips scaled 15 to a pixel, both ends of a line included. A full redraw
// sets some hundred thousand of them; each stays a few pixels long.
class PictureSurface : public GraphSurface {
  public:
    // Keeps a raw pointer into the image, so the image must outlive the surface and must not be
    // reassigned meanwhile. The stride is counted in pixels, which is why the format has to be
    // four bytes per pixel.
    explicit PictureSurface(QImage& image)
        : bits_(reinterpret_cast<QRgb*>(image.bits())), stride_(image.bytesPerLine() / 4),
          width_(image.width()), height_(image.height()) {}
    void pset(double x, double y, long colour) override {
        plot(pixel(x, width_), pixel(y, height_), rgbOf(colour));
    }
    // Bresenham's integer line, stepping in x, y or both as the error term allows. From (0,0) to
    // (2,1), dx is 2, dy is -1 and err starts at 1; the first step moves both ways to (1,1), the
    // second only x to (2,1), where the loop ends. Equal end points set a single pixel.
    void line(double x1, double y1, double x2, double y2, long colour) override {
        int x = pixel(x1, width_), y = pixel(y1, height_);
        const int xEnd = pixel(x2, width_), yEnd = pixel(y2, height_);
        const QRgb c = rgbOf(colour);
        const int dx = std::abs(xEnd - x), sx = x < xEnd ? 1 : -1;
        const int dy = -std::abs(yEnd - y), sy = y < yEnd ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            plot(x, y, c);
            if (x == xEnd && y == yEnd) break;
            // Both tests below must use this one value; err itself changes between them.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }

  private:
    // The pixel of a twip position, kept within a margin around the picture so that no line
    // runs on for long outside it.
    static int pixel(double twips, int size) {
        // Rounds down rather than toward zero, so -1 twip falls on pixel -1 outside the picture
        // and not on column 0.
        const double p = std::floor(twips / TwipsPerPixel);
        if (!(p > -size)) return -size;  // also for a position that is not a number
        // The limit is applied before the cast because converting a double beyond the range of int
        // is undefined. For a size of 600 the result stays between -600 and 1200.
        return p < 2.0 * size ? static_cast<int>(p) : 2 * size;
    }
    static QRgb rgbOf(long c) { return colourOf(c).rgb(); }
    void plot(int x, int y, QRgb c) {
        // Clips here, point by point, since pixel() lets positions outside the picture through.
        if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[y * stride_ + x] = c;
    }
    QRgb* bits_;
    int stride_, width_, height_;
};

// Makes a line out of a thin filled widget: one pixel high when both y are equal, otherwise one
// pixel wide, in which case x2 is ignored. The longer side is at least one pixel.
QWidget* lineControl(QWidget* parent, const QString& name, double x1, double y1, double x2,
                     double y2) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without this a plain child widget would not paint its palette colour and the line would be
    // invisible.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Cyan);
    w->setPalette(pal);
    if (y1 == y2)
        w->setGeometry(px(x1), px(y1), std::max(1, px(x2) - px(x1)), 1);
    else
        w->setGeometry(px(x1), px(y1), 1, std::max(1, px(y2) - px(y1)));
    return w;
}

QFrame* frameControl(QWidget* parent, const char* name, QRect where, int width) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    f->setGeometry(where);
    // The selector names the object, so the border applies to this frame and not to other QFrame
    // widgets; the object name must be set to match.
    f->setStyleSheet(QString("QFrame#%1 { border: %2px solid rgb(0, 255, 255); background: "
                             "transparent; }")
                         .arg(name)
                         .arg(width));
    return f;
}

// The pixels in which `after` differs from `before`, a copy of its part at `origin`.
QRect changedPixels(const QImage& before, const QImage& after, QPoint origin) {
    // Starts as a null rectangle, which takes on the first changed pixel when united with it. The
    // result is the bounding box of the changes, so unchanged pixels may lie inside it, and it
    // stays null if nothing differs.
    QRect changed;
    for (int y = 0; y < before.height(); ++y) {
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* now =
            reinterpret_cast<const QRgb*>(after.constScanLine(y + origin.y())) + origin.x();
        for (int x = 0; x < before.width(); ++x)
            if (was[x] != now[x]) changed |= QRect(origin.x() + x, origin.y() + y, 1, 1);
    }
    return changed;
}

}  // namespace

NimbrelGraph::NimbrelGraph(GraphWindowContext context, WindowServices& services, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      c_(std::move(context)), services_(services), s_(c_.state), owner_(owner) {
    setObjectName("NimbrelGraph");
    setWindowTitle(GraphCaption);
    setFixedSize(px(GraphWidth), px(GraphHeight));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DarkBlue);
    setPalette(pal);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    traces_ = QImage(size(), QImage::Format_RGB32);
    clearTraces();
    pace_ = new LivePace(this);

    const QString yellowBold =
        "color: rgb(255, 255, 0); font-weight: bold; background: transparent;";
    const QString bottom = "color: rgb(0, 255, 255); background-color: rgb(0, 0, 128); "
                           "font-weight: bold; border: none;";
    for (const GraphControl& c : graphControls(geometry_)) {
        const QString name = QString::fromLatin1(c.name.c_str());
        const QString caption = QString::fromLatin1(c.caption.c_str());
        const QRect where = twipRect(c.left, c.top, c.width, c.height);
        QWidget* w = nullptr;
        switch (c.style) {
        case GraphStyle::PlotFrame:
        case GraphStyle::LabelFrame:
            w = frameControl(this, c.name.c_str(), where, c.style == GraphStyle::PlotFrame ? 2 : 1);
            break;
        case GraphStyle::Line:
            w = lineControl(this, name, c.left, c.top, c.left + c.width, c.top + c.height);
            break;
        case GraphStyle::ChannelName:
        case GraphStyle::ValueLabel: {
            auto* l = new QLabel(caption, this);
            l->setStyleSheet(yellowBold);
            if (c.style == GraphStyle::ValueLabel) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            w = l;
            break;
        }
        case GraphStyle::AngleMark: {
            auto* l = new QLabel(caption, this);
            l->setStyleSheet("color: white; font-size: 6pt; background: transparent;");
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            w = l;
            break;
        }
        case GraphStyle::RateText:
            w = new QLabel(caption, this);
            w->setStyleSheet(bottom);
            break;
        case GraphStyle::BottomBox: {
            auto* e = new QLineEdit(caption, this);
            e->setReadOnly(true);
            e->setFrame(false);
            e->setFocusPolicy(Qt::NoFocus);
            e->setStyleSheet("QLineEdit { " + bottom + " }");
            // What a screen reader says of the box: its purpose, as it says the caption of a
            // button.
            e->setAccessibleName(c.name == "Text1" ? "Sample count" : "Recording notice");
            w = e;
            break;
        }
        case GraphStyle::RefreshButton:
        case GraphStyle::MainButton:
            w = new FramedButton(caption, this);
            w->setStyleSheet(flatButtonStyle(
                c.style == GraphStyle::RefreshButton ? QColor(255, 255, 0) : QColor(0, 255, 0)));
            break;
        case GraphStyle::Notice: {
            auto* l = new QLabel(caption, this);
            l->setAlignment(Qt::AlignCenter);
            l->setStyleSheet("color: white; font-weight: bold; background: transparent;");
            w = l;
            break;
        }
        }
        w->setObjectName(name);
        if (c.style != GraphStyle::Line) w->setGeometry(where);
        if (!c.tip.empty()) w->setToolTip(QString::fromLatin1(c.tip.c_str()));
        // Line5 and Line2 stand above the baselines, as they did when they were made after them.
        if (c.name == "Line1_8") {
            Line5 = lineControl(this, "Line5", s_.Line5X, 120, s_.Line5X, 6240);
            Line2 = lineControl(this, "Line2", s_.Line2X, 120, s_.Line2X, 5880);
        }
    }
    auto find = [this]<typename W>(W*& member, const QString& name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    find(Shape1, "Shape1");
    find(Shape2, "Shape2");
    find(Line3, "Line3");
    for (size_t b = 0; b < Line1.size(); ++b)
        find(Line1[b], QString("Line1_%1").arg(b));
    for (size_t i = 0; i < Label8.size(); ++i) {
        find(Label8[i], QString("Label8_%1").arg(i));
        Label8[i]->setText(latin1(s_.Label8[i]));
    }
    find(SampleText, "SampleText");
    find(Text1, "Text1");
    find(Recording, "Recording");
    find(RefreshIt, "RefreshIt");
    find(CloseGraph, "CloseGraph");
    find(Label11, "Label11");
    SampleText->setText(latin1(s_.SampleText));
    Text1->setText(latin1(s_.Text1));
    Recording->setText(latin1(s_.RecordingText));
    Line2->hide();
    Recording->hide();
    Label11->hide();
    connect(RefreshIt, &QPushButton::clicked, this, &NimbrelGraph::RefreshItClick);
    connect(CloseGraph, &QPushButton::clicked, this, &NimbrelGraph::CloseGraphClick);

    Timer1.setObjectName("Timer1");
    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &NimbrelGraph::Timer1Tick);
    syncControls();
}

// --- State into the controls -------------------------------------------------------------------

void NimbrelGraph::syncControls() {
    // Writes a text only when it differs, which spares needless repaints when this runs after
    // ticks.
    auto setText = [](auto* control, const std::string& s) {
        const QString t = latin1(s);
        if (control->text() != t) control->setText(t);
    };
    setText(Text1, s_.Text1);
    setText(SampleText, s_.SampleText);
    setText(Recording, s_.RecordingText);
    // isHidden tells whether the control itself was hidden, even while the whole window is not on
    // screen; isVisible would be false for its children then. Equality with the wanted visibility
    // means the two disagree.
    if (Recording->isHidden() == s_.RecordingVisible) Recording->setVisible(s_.RecordingVisible);
    for (size_t i = 0; i < Label8.size(); ++i) {
        setText(Label8[i], s_.Label8[i]);
        if (Label8[i]->isHidden() == s_.Label8Visible) Label8[i]->setVisible(s_.Label8Visible);
    }
    if (Label11->isHidden() == s_.Label11Visible) Label11->setVisible(s_.Label11Visible);
    auto place = [](QWidget* line, double x, bool visible) {
        // Compares whole pixels, so a move of less than a pixel on screen costs nothing. The y
        // position is kept.
        if (line->x() != px(x)) line->move(px(x), line->y());
        if (line->isHidden() == visible) line->setVisible(visible);
    };
    place(Line5, s_.Line5X, s_.Line5Visible);
    place(Line2, s_.Line2X, s_.Line2Visible);
}

// --- Drawing -----------------------------------------------------------------------------------

void NimbrelGraph::clearTraces() {
    traces_.fill(DarkBlue);
}

void NimbrelGraph::repaintCleared() {
    clearTraces();
    // Paints at once instead of queueing, so the cleared surface is seen even if the caller goes
    // on to block the event loop.
    repaint();
}

template <typename Draw> void NimbrelGraph::drawTraces(Draw&& draw) {
    // The surface is made anew for each drawing because clearing or copying the picture may change
    // where its pixels are stored.
    PictureSurface surface(traces_);
    draw(surface);
}

template <typename Draw> void NimbrelGraph::redrawAll(Draw&& draw) {
    drawTraces(std::forward<Draw>(draw));
    update();
}

void NimbrelGraph::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Copies just the exposed rectangle, at the same coordinates in picture and window.
    painter.drawImage(event->rect(), traces_, event->rect());
}

// --- Show Graph, Refresh, Main -----------------------------------------------------------------

void NimbrelGraph::openForLive() {
    // Read before prepareLiveView is given the same state, so the sample count is reset only when
    // a file was on view.
    const bool endedFileView = s_.FileGraphMode == 1;
    prepareLiveView(s_, c_.recording.DiskRate, geometry_);
    if (endedFileView) emit sampleCountShown("Samples 0");
    Timer1.start();
    syncControls();
    show();
    raise();
    activateWindow();
    redrawAll([this](GraphSurface& surface) { ShowGraph(s_, surface, geometry_); });
    // Syncs a second time to pick up what ShowGraph may have changed in the state after the first.
    syncControls();
}

void NimbrelGraph::RefreshItClick() {
    // The surface is cleared and drawn again inside this click; one repaint shows the result.
    clearTraces();
    redrawAll([this](GraphSurface& surface) { ShowGraph(s_, surface, geometry_); });
    syncControls();
}

void NimbrelGraph::leaveFileView() {
    s_.FileGraphMode = 0;
    // Drops the file's rows so that they do not count as live samples afterwards.
    s_.graph.GraphCount = 0;
    emit sampleCountShown("Samples 0");
}

void NimbrelGraph::CloseGraphClick() {
    s_.Text1 = "Sample ";
    hide();
    // The mode must be read before leaveFileView clears it. The main window is asked to poll again
    // only when the graph was live; after a file view it returns with its timer off.
    const bool fileView = s_.FileGraphMode == 1;
    emit mainRequested(!fileView);
    if (fileView) leaveFileView();
    stopPolling();
    syncControls();
}

// Stops the timer and clears the flag as well, since Timer1Tick tests the flag both before and
// after its poll. Called from inside a poll, it does not cut short the tick in progress, which
// still draws once.
void NimbrelGraph::stopPolling() {
    Timer1.stop();
    s_.timerEnabled = false;
    pace_->flush();
}

void NimbrelGraph::closeEvent(QCloseEvent* event) {
    event->accept();
    if (event->spontaneous()) closeBoxPressed();  // not when the program closes its windows
}

void NimbrelGraph::closeBoxPressed() {
    // Polling stops with the window, a file view ends as Main ends it, and the main window comes
    // back without its polling timer.
    stopPolling();
    if (s_.FileGraphMode == 1) leaveFileView();
    emit mainRequested(false);
}

void NimbrelGraph::showEvent(QShowEvent*) {
    // Centred on its owner the first time, its frame counted and wholly on the screen.
    if (!centred_ && owner_)
        placeCentred(this, [this] { return owner_->frameGeometry().center(); });
    centred_ = true;
    syncControls();
}

void NimbrelGraph::hideEvent(QHideEvent*) {
    // A hidden window keeps no drawing: the next redraw starts on a clear surface.
    clearTraces();
}

// --- The graph timer ---------------------------------------------------------------------------

void NimbrelGraph::Timer1Tick() {
    if (inTick_) return;  // a dialogue inside the poll must not start a second tick
    if (!s_.timerEnabled) {
        Timer1.stop();
        return;
    }
    // Set after the early returns above, so those leave no stale mark behind.
    inTick_ = true;
    services_.pollLive();
    // The new segments lie in the columns just left of the newest row; fifteen rows share a
    // pixel column, so most ticks change few pixels or none. Only those are repainted.
    const int x = px(geometry_.shape1Left + s_.graph.GraphCount - 2);
    // Five columns, x - 2 to x + 2: a position of 1500 twips is pixel 100 and gives columns 98 to
    // 102. Clipping to the picture keeps changedPixels from reading outside a row.
    const QRect strip = QRect(x - 2, 0, 5, traces_.height()) & traces_.rect();
    // Must be taken before drawing, as it is what the result is compared with. For a null strip,
    // copy returns the whole picture and the origin is (0,0), so the comparison still fits.
    const QImage before = traces_.copy(strip);
    drawTraces([this](GraphSurface& surface) {
        graphTickAfterPoll(s_, surface, c_.recording, c_.station, c_.display, geometry_);
    });
    // Adds to what earlier ticks left, because the pace may let several ticks pass before showTick
    // runs and empties it.
    dirty_ |= changedPixels(before, traces_, strip.topLeft());
    pace_->show([this] { showTick(); });
    if (!s_.timerEnabled) Timer1.stop();  // the poll's failure handling stopped the graph
    inTick_ = false;
}

void NimbrelGraph::showTick() {
    syncControls();
    if (!dirty_.isEmpty()) update(dirty_);
    // Emptied once handed to update, so the next showing repaints just what changed since.
    dirty_ = QRect();
}

// --- File loading ------------------------------------------------------------------------------

void NimbrelGraph::InputSamples() {
    // The slot is checked before it is used as an index; one outside the history is reported as a
    // failure and leaves the window as it was.
    const int slot = c_.browser.HistoryIndex;
    if (slot < 0 || slot >= static_cast<int>(c_.browser.HistoryPath.size())) {
        services_.reportFailure(Failure(ErrIndexOutOfRange));
        return;
    }
    const size_t i = static_cast<size_t>(slot);
    loadFile(c_.browser.HistoryPath[i], c_.browser.HistoryName[i]);
}

// Puts the window into file mode, shows the notice, reads the rows and then draws according to how
// the reading ended. Polling stays off afterwards, until openForLive starts it.
void NimbrelGraph::loadFile(const std::string& path, const std::string& name) {
    stopPolling();  // nothing is polled while a file is shown
    c_.messages.MessageDetail.clear();
    s_.FileGraphMode = 1;
    // Qt stacks override cursors, so this call has to be matched by the one restore after reading.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    s_.Label8Visible = false;
    s_.Label11Visible = true;
    // The live marks mean nothing over a file: the wrap marker and the cursor stay hidden
    // until live viewing places them again.
    s_.Line2Visible = false;
    s_.Line5Visible = false;
    s_.SampleText = loadingRateText(s_.UnitSampleRate);
    syncControls();
    show();
    raise();
    activateWindow();
    // The reading below keeps the event loop from running, so the notice and the cleared surface
    // must reach the screen now.
    repaintCleared();

    // The callback lets the reader refresh the controls and window while it is still at work.
    const GraphLoadResult result = readGraphFile(s_, c_.openFiles, path, name, [this] {
        syncControls();
        repaint();
    });

    s_.Label11Visible = false;
    QGuiApplication::restoreOverrideCursor();
    syncControls();
    // Clears before the outcome is looked at, so a failed load leaves an empty plot.
    repaintCleared();
    switch (result.end) {
    case LoadEnd::Complete:
        redrawAll([this](GraphSurface& surface) { ShowFileGraph(s_, surface, geometry_); });
        break;
    case LoadEnd::Limit:
        // The rows read up to the limit are still drawn, after the warning has been answered.
        c_.dialogs.beep();
        c_.dialogs.message(SampleLimitWarning, Buttons::Ok, Icon::Exclamation);
        redrawAll([this](GraphSurface& surface) { ShowFileGraph(s_, surface, geometry_); });
        break;
    case LoadEnd::Failed:
        // Relies on the result carrying a failure whenever its end is Failed.
        services_.reportFailure(*result.failure);
        break;
    }
    syncControls();
}

}  // namespace nimbrel
