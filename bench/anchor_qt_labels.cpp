// The anchor of the window figures: the simplest Qt Widgets program that shows 30 labels.
//   anchor_qt_labels --startup               exits as soon as its window is exposed (mapped)
//   anchor_qt_labels [--pace N] [--seconds S] changes every label's text N times a second
//                                            (5 unless given) and prints its CPU seconds per
//                                            wall second after a one-second warm-up
#include "bench_timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench::cpuSeconds;

// Ends the process when the window it watches is first exposed.
class ExitOnExpose : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose) {
            auto* w = qobject_cast<QWindow*>(o);
            if (w && w->isExposed()) {
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
        return QObject::eventFilter(o, e);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool startup = false;
    int pace = 5;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--startup"))
            startup = true;
        else if (!std::strcmp(argv[i], "--pace") && i + 1 < argc)
            pace = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("anchor");
    auto* grid = new QGridLayout(&window);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 30; ++i) {
        auto* l = new QLabel(QString::number(i * 7.5, 'f', 1), &window);
        labels.push_back(l);
        grid->addWidget(l, i / 5, i % 5);
    }
    ExitOnExpose exitOnExpose;
    if (startup) {
        window.winId();
        window.windowHandle()->installEventFilter(&exitOnExpose);
        window.show();
        return app.exec();
    }
    window.show();
    long tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        for (size_t i = 0; i < labels.size(); ++i)
            labels[i]->setText(
                QString::number(static_cast<double>((tick * 31 + i * 7) % 1000) / 10, 'f', 1));
    });
    timer.start(pace > 0 ? 1000 / pace : 1000);
    double cpu0 = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1000, [&] {
        cpu0 = cpuSeconds();
        wall.start();
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    });
    app.exec();
    const double w = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    std::printf("%.6f\n", (cpuSeconds() - cpu0) / w);
    return 0;
}
