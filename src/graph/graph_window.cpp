#include "graph/graph_window.h"

#include "platform/twips_ui.h"

#include "browser/browser_state.h"
#include "graph/graph_file.h"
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

QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QColor colourOf(long c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

const QColor DarkBlue(0, 0, 128);
const QColor Cyan(0, 255, 255);

constexpr const char* RefreshTip =
    "Use to redraw graph lines after screen save has occurred, for example";
constexpr const char* MainTip = "Returns to main screen. When re-entering this graph screen, "
                                "previous data is replotted.";

// The traces as the picture of the window takes them: points and one-pixel lines set straight
// into its pixels, twips scaled 15 to a pixel, both ends of a line included. A full redraw
// sets some hundred thousand of them; each stays a few pixels long.
class PictureSurface : public GraphSurface {
  public:
    explicit PictureSurface(QImage& image)
        : bits_(reinterpret_cast<QRgb*>(image.bits())), stride_(image.bytesPerLine() / 4),
          width_(image.width()), height_(image.height()) {}
    void pset(double x, double y, long colour) override {
        plot(pixel(x, width_), pixel(y, height_), rgbOf(colour));
    }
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
        const double p = std::floor(twips / TwipsPerPixel);
        if (!(p > -size)) return -size;  // also for a position that is not a number
        return p < 2.0 * size ? static_cast<int>(p) : 2 * size;
    }
    static QRgb rgbOf(long c) { return colourOf(c).rgb(); }
    void plot(int x, int y, QRgb c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[y * stride_ + x] = c;
    }
    QRgb* bits_;
    int stride_, width_, height_;
};

QWidget* lineControl(QWidget* parent, const QString& name, double x1, double y1, double x2,
                     double y2) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    f->setStyleSheet(QString("QFrame#%1 { border: %2px solid rgb(0, 255, 255); background: "
                             "transparent; }")
                         .arg(name)
                         .arg(width));
    return f;
}

// The pixels in which `after` differs from `before`, a copy of its part at `origin`.
QRect changedPixels(const QImage& before, const QImage& after, QPoint origin) {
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
    setFixedSize(px(10995), px(6885));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DarkBlue);
    setPalette(pal);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    traces_ = QImage(size(), QImage::Format_RGB32);
    clearTraces();
    pace_ = new LivePace(this);

    const GraphGeometry& g = geometry_;
    Shape1 = frameControl(this, "Shape1",
                          twipRect(g.shape1Left, g.shape1Top, g.shape1Width, g.shape1Height), 2);
    Shape2 = frameControl(this, "Shape2", twipRect(9960, 120, 855, 6615), 1);
    Line3 = lineControl(this, "Line3", 9960, 120, 9960, 6720);
    for (int b = 0; b < 9; ++b) {
        const double y = g.baseline[static_cast<size_t>(b)];
        const double x1 = b == 7 ? 120 : 135;
        const double x2 = b >= 7 ? 10785 : 10800;
        Line1[static_cast<size_t>(b)] = lineControl(this, QString("Line1_%1").arg(b), x1, y, x2, y);
    }
    Line5 = lineControl(this, "Line5", s_.Line5X, 120, s_.Line5X, 6240);
    Line2 = lineControl(this, "Line2", s_.Line2X, 120, s_.Line2X, 5880);
    Line2->hide();

    const QString yellowBold =
        "color: rgb(255, 255, 0); font-weight: bold; background: transparent;";
    struct Name {
        const char* text;
        double x, y;
    };
    const Name names[] = {{"Humid", 10080, 280},  {"Soil", 10080, 960},   {"Light", 10080, 1680},
                          {"Water", 10080, 2400}, {"Temp", 10080, 3015},  {"Barom", 10080, 3885},
                          {"Wind", 10080, 4455},  {"Angle", 10035, 5280}, {"Rain", 10080, 5960}};
    for (const Name& n : names) {
        auto* l = new QLabel(n.text, this);
        l->setObjectName(QString("Name%1").arg(n.text));
        l->setStyleSheet(yellowBold);
        l->setGeometry(twipRect(n.x, n.y, 735, 240));
    }
    const QString whiteSmall = "color: white; font-size: 6pt; background: transparent;";
    for (auto [text, y] : {std::pair{"0", 5205.0}, std::pair{"360", 5700.0}}) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString("AngleMark%1").arg(text));
        l->setStyleSheet(whiteSmall);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->setGeometry(twipRect(10455, y, 345, 195));
    }

    const double label8Y[10] = {480, 1200, 1920, 2640, 3240, 4125, 4695, 3465, 4935, 5520};
    for (size_t i = 0; i < Label8.size(); ++i) {
        auto* l = new QLabel(latin1(s_.Label8[i]), this);
        l->setObjectName(QString("Label8_%1").arg(i));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setStyleSheet(yellowBold);
        l->setGeometry(twipRect(10035, label8Y[i], 735, 240));
        Label8[i] = l;
    }

    const QString bottom = "color: rgb(0, 255, 255); background-color: rgb(0, 0, 128); "
                           "font-weight: bold; border: none;";
    SampleText = new QLabel(latin1(s_.SampleText), this);
    SampleText->setObjectName("SampleText");
    SampleText->setStyleSheet(bottom);
    SampleText->setGeometry(twipRect(1200, 6360, 4215, 285));
    auto box = [&](const char* name, const std::string& text, double x, double width) {
        auto* e = new QLineEdit(latin1(text), this);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setFrame(false);
        e->setFocusPolicy(Qt::NoFocus);
        e->setStyleSheet("QLineEdit { " + bottom + " }");
        e->setGeometry(twipRect(x, 6360, width, 285));
        return e;
    };
    Text1 = box("Text1", s_.Text1, 5520, 2415);
    Recording = box("Recording", s_.RecordingText, 8040, 1815);
    Recording->hide();

    RefreshIt = new QPushButton("Refresh", this);
    RefreshIt->setObjectName("RefreshIt");
    RefreshIt->setGeometry(twipRect(240, 6320, 855, 375));
    RefreshIt->setStyleSheet(flatButtonStyle(QColor(255, 255, 0)));
    RefreshIt->setToolTip(RefreshTip);
    connect(RefreshIt, &QPushButton::clicked, this, &NimbrelGraph::RefreshItClick);

    CloseGraph = new QPushButton("Main", this);
    CloseGraph->setObjectName("CloseGraph");
    CloseGraph->setGeometry(twipRect(10005, 6300, 855, 375));
    CloseGraph->setStyleSheet(flatButtonStyle(QColor(0, 255, 0)));
    CloseGraph->setToolTip(MainTip);
    connect(CloseGraph, &QPushButton::clicked, this, &NimbrelGraph::CloseGraphClick);

    Label11 = new QLabel(LoadingNotice, this);
    Label11->setObjectName("Label11");
    Label11->setAlignment(Qt::AlignCenter);
    Label11->setStyleSheet("color: white; font-weight: bold; background: transparent;");
    Label11->setGeometry(twipRect(3000, 2520, 3855, 375));
    Label11->hide();

    Timer1.setObjectName("Timer1");
    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &NimbrelGraph::Timer1Tick);
    syncControls();
}

// --- State into the controls -------------------------------------------------------------------

void NimbrelGraph::syncControls() {
    auto setText = [](auto* control, const std::string& s) {
        const QString t = latin1(s);
        if (control->text() != t) control->setText(t);
    };
    setText(Text1, s_.Text1);
    setText(SampleText, s_.SampleText);
    setText(Recording, s_.RecordingText);
    if (Recording->isHidden() == s_.RecordingVisible) Recording->setVisible(s_.RecordingVisible);
    for (size_t i = 0; i < Label8.size(); ++i) {
        setText(Label8[i], s_.Label8[i]);
        if (Label8[i]->isHidden() == s_.Label8Visible) Label8[i]->setVisible(s_.Label8Visible);
    }
    if (Label11->isHidden() == s_.Label11Visible) Label11->setVisible(s_.Label11Visible);
    auto place = [](QWidget* line, double x, bool visible) {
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
    repaint();
}

template <typename Draw> void NimbrelGraph::drawTraces(Draw&& draw) {
    PictureSurface surface(traces_);
    draw(surface);
}

template <typename Draw> void NimbrelGraph::redrawAll(Draw&& draw) {
    drawTraces(std::forward<Draw>(draw));
    update();
}

void NimbrelGraph::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), traces_, event->rect());
}

// --- Show Graph, Refresh, Main -----------------------------------------------------------------

void NimbrelGraph::openForLive() {
    const bool endedFileView = s_.FileGraphMode == 1;
    prepareLiveView(s_, c_.recording.DiskRate, geometry_);
    if (endedFileView) emit sampleCountShown("Samples 0");
    Timer1.start();
    syncControls();
    show();
    raise();
    activateWindow();
    redrawAll([this](GraphSurface& surface) { ShowGraph(s_, surface, geometry_); });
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
    s_.graph.GraphCount = 0;
    emit sampleCountShown("Samples 0");
}

void NimbrelGraph::CloseGraphClick() {
    s_.Text1 = "Sample ";
    hide();
    const bool fileView = s_.FileGraphMode == 1;
    emit mainRequested(!fileView);
    if (fileView) leaveFileView();
    stopPolling();
    syncControls();
}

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
    if (!centred_ && owner_) {
        QRect r = frameGeometry();
        r.moveCenter(owner_->frameGeometry().center());
        move(r.topLeft());
    }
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
    inTick_ = true;
    services_.pollLive();
    // The new segments lie in the columns just left of the newest row; fifteen rows share a
    // pixel column, so most ticks change few pixels or none. Only those are repainted.
    const int x = px(geometry_.shape1Left + s_.graph.GraphCount - 2);
    const QRect strip = QRect(x - 2, 0, 5, traces_.height()) & traces_.rect();
    const QImage before = traces_.copy(strip);
    drawTraces([this](GraphSurface& surface) {
        graphTickAfterPoll(s_, surface, c_.recording, c_.station, c_.display, geometry_);
    });
    dirty_ |= changedPixels(before, traces_, strip.topLeft());
    pace_->show([this] { showTick(); });
    if (!s_.timerEnabled) Timer1.stop();  // the poll's failure handling stopped the graph
    inTick_ = false;
}

void NimbrelGraph::showTick() {
    syncControls();
    if (!dirty_.isEmpty()) update(dirty_);
    dirty_ = QRect();
}

// --- File loading ------------------------------------------------------------------------------

void NimbrelGraph::InputSamples() {
    const int slot = c_.browser.HistoryIndex;
    if (slot < 0 || slot >= static_cast<int>(c_.browser.HistoryPath.size())) {
        services_.reportFailure(Failure(ErrIndexOutOfRange));
        return;
    }
    const size_t i = static_cast<size_t>(slot);
    loadFile(c_.browser.HistoryPath[i], c_.browser.HistoryName[i]);
}

void NimbrelGraph::loadFile(const std::string& path, const std::string& name) {
    stopPolling();  // nothing is polled while a file is shown
    c_.messages.MessageDetail.clear();
    s_.FileGraphMode = 1;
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
    repaintCleared();

    const GraphLoadResult result = readGraphFile(s_, c_.openFiles, path, name, [this] {
        syncControls();
        repaint();
    });

    s_.Label11Visible = false;
    QGuiApplication::restoreOverrideCursor();
    syncControls();
    repaintCleared();
    switch (result.end) {
    case LoadEnd::Complete:
        redrawAll([this](GraphSurface& surface) { ShowFileGraph(s_, surface, geometry_); });
        break;
    case LoadEnd::Limit:
        c_.dialogs.beep();
        c_.dialogs.message(SampleLimitWarning, Buttons::Ok, Icon::Exclamation);
        redrawAll([this](GraphSurface& surface) { ShowFileGraph(s_, surface, geometry_); });
        break;
    case LoadEnd::Failed:
        services_.reportFailure(*result.failure);
        break;
    }
    syncControls();
}

}  // namespace nimbrel
