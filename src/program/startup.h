#pragma once
// Form_Load of the main window: the program's start-up, as logic over the few controls of the
// windows it touches. The windows implement StartupWindows; tests use a recording double.
#include <string>
#include <vector>

namespace nimbrel {

struct Program;
struct GaugeLayout;
class Failure;

// The controls start-up sets. A call may throw Failure (a folder or drive that cannot be
// reached); start-up reports it as the failure of its current step.
class StartupWindows {
  public:
    virtual ~StartupWindows() = default;

    // NimbrelOCX: selects Option1(index), "Port COM 1" (0) or "Port COM 2" (1). With
    // `runClick` the option's own click runs as well (for COM 2: it stores the port and writes
    // the settings file through SaveSettings).
    virtual void selectOcxPort(int index, bool runClick) = 0;

    // NimbrelDir: selects Option1(index) without running its click.
    virtual void selectInfixOption(int index) = 0;
    // NimbrelDir: shows BrowserState::ComboText as the text of Combo1.
    virtual void showComboText() = 0;
    // NimbrelDir: shows BrowserState::ComboList as the list of Combo1.
    virtual void showComboList() = 0;
    // NimbrelDir: sets the folder list Dir1 to `path`. When its path changes, its change
    // handling runs (Dir1Change of browser_logic.h), then Combo1 shows the state again. An
    // empty path leaves the folder list where it is.
    virtual void setDirPath(const std::string& path) = 0;
    // NimbrelDir: sets the drive list Drive1 to the drive root `drive`; when the drive changes,
    // its change handling runs.
    virtual void setDrive(const std::string& drive) = 0;

    // Nimbrel: shows the calibration boxes, the list and the rate caption from the state.
    virtual void showSettings() = 0;
    // Nimbrel: places the scale ticks and labels and the rainbow rings.
    virtual void applyGaugeLayout(const GaugeLayout& layout) = 0;
    // Nimbrel: hidden before a failure is reported; the message window's OK shows it again.
    virtual void hideMainWindow() = 0;
    // NimbrelShowError: shows the window and fills it (waitresponse) for `failure`.
    virtual void showMessageWindow(const Failure& failure) = 0;
};

// The MessageDetail texts of the steps.
inline constexpr const char* DetailOcxPort = "OCX port setting problem";
inline constexpr const char* DetailComboText = "Setting Combo text/path problem";
inline constexpr const char* DetailDirPath = "Setting Dir1 text/path problem2 ";
inline constexpr const char* DetailValues = "Setting values problem";
inline constexpr const char* DetailDefaultDrive = "Problem trying to allocate default drive path";
inline constexpr const char* DetailDrive = "Cannot correctly access Directory Default Drive path  ";
inline constexpr const char* DetailDirectory =
    "Cannot correctly access Directory (Drive C$) path  ";
inline constexpr const char* DetailHistory =
    "Cannot find NimbrelHistory.txt file, or its data is corrupted";
inline constexpr const char* DetailComboEnd = "Directory Combo 1 problem";
inline constexpr const char* DetailSettingsRemake = "Error following settings remake";
inline constexpr const char* DetailHistoryError = "History Error";
inline constexpr const char* DetailHistoryCombo = "Setting combo path following history";

struct StartupResult {
    // False after a stop through the message window: the main window stays hidden until the
    // message window's OK.
    bool completed = true;
    // True when the user ended the program from the settings writer's Retry/Cancel box.
    bool ended = false;
};

// Runs the start-up steps in order. After a stop through the message window the remaining
// preparations still run, quietly and without writing any file, so that every later command
// finds the port addresses, scales, month names and history prepared; a step that fails then
// keeps its defaults.
StartupResult Form_Load(Program& p, StartupWindows& w);

}  // namespace nimbrel
