// The program: the main window Nimbrel on the bound ports (or the simulated unit).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setObjectName("Nimbrel");
    w.setWindowTitle("VOK HALVORA V1.0 27JUN03");
    w.resize(640, 480);
    w.show();
    return app.exec();
}
