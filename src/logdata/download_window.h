#pragma once
// The download window `NimbrelOCX`: the port choice, the Start of the EEPROM download, and the
// progress and captions of every compilation (after a download, after a live recording, and
// for "Revise D File"). The sequences themselves are the window-free logic of download.h and
// compile.h; this window shows them and wires the buttons.
#include "logdata/download.h"
#include "logdata/download_layout.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace nimbrel {

class Clock;
class Dialogs;
class FileTable;
class SerialControl;
struct FileNames;
struct LinkState;
struct MessageState;
class WindowServices;

// The program-wide state the window works on, owned by the program.
struct OcxState {
    StationData& station;
    const Calibration& calibration;
    FileNames& files;
    FileTable& openFiles;
    MessageState& messages;
    LinkState& link;
    const Clock& clock;
    Dialogs& dialogs;
};

class NimbrelOCX : public QWidget, public DownloadWindow {
    Q_OBJECT
  public:
    // The services give each download a new serial control, save the settings after a port
    // choice, report file failures and open files in the text editor.
    NimbrelOCX(OcxState state, WindowServices& services, QWidget* parent = nullptr);
    ~NimbrelOCX() override;

    // Compiles ViewPath into PFileName, showing the progress here. `revisedName` is the revised
    // P file's name for the closing caption of a revise run (FileGraphMode 1). Returns true when
    // the P file is complete.
    bool CompileIt(const std::string& revisedName = {});
    // Opens the window for a compilation and runs it: `caption` ("Outputting data to " and the
    // P file's name) in the status caption, Label2 empty, the window enabled, brought to the
    // front and painted, then CompileIt(revisedName).
    bool startCompilation(const std::string& caption, const std::string& revisedName = {});

    // Event handlers.
    void CmdStartClick();
    void Option1Click(int index);
    void MainClick();
    void ViewOrigClick();
    void ViewResultClick();

    // Start-up's choice of the saved port: Option1(1) runs its click (which stores the port and
    // saves the settings); Option1(0) is only selected.
    void selectOption1AtStartUp(int index);
    // Shows the port chosen elsewhere (after a link failure) without running the click.
    void showPortOption(int index);
    bool busy() const { return busy_; }

    // DownloadWindow.
    void setProgressMaximum(std::uint64_t maximum) override;
    void setProgressValue(std::uint64_t value) override;
    void setStatusCaption(const std::string& text) override;
    void showViewButtons() override;
    void setLabel2(const std::string& text) override;
    void setLabel3(const std::string& text) override;
    void setLabel3Visible(bool visible) override;
    void setStatusVisible(bool visible) override;
    void setStartAndMainVisible(bool visible) override;
    void setViewButtonsVisible(bool visible) override;
    void setWaitCursor(bool wait) override;
    void hideWindow() override;

    // Controls, named as the program's documentation names them.
    QLabel *Label1, *RecordingText, *Label2, *Label3;
    std::array<QRadioButton*, 2> Option1{};
    QProgressBar* ProgressBar1;
    QPushButton *CmdStart, *Main, *ViewOrig, *ViewResult;

    // How often the window has let itself paint during long work (for tests).
    int paintSteps() const { return paintSteps_; }

  protected:
    // A close request while a download or compilation runs waits until it has ended.
    void closeEvent(QCloseEvent* event) override;
    // Return or Enter with no button focused presses Start, the window's default button.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build();
    void view(const std::string& path);
    // What the download and the compilation call for a file failure: the message window.
    std::function<void(const Failure&)> failureReport();
    // Lets the window paint; user input waits until the work is over.
    void paintNow();

    OcxState s_;
    WindowServices& services_;
    bool busy_ = false;
    bool waitCursor_ = false;
    std::uint64_t progressMaximum_ = 0;
    std::uint64_t scale_ = 1;  // bar units are value / scale_ when the maximum exceeds an int
    int lastPaintedValue_ = -1;
    int paintSteps_ = 0;
};

}  // namespace nimbrel
