// Start-up: the steps in order over a recording double of the windows, the settings and history
// recoveries, the stop through the message window and what stays prepared after it.
#include "program/startup.h"

#include "browser/browser_logic.h"
#include "browser/history_file.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "program/gauge_layout.h"
#include "program/settings_file.h"
#include "support/read_only_folder.h"
#include "support/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace nimbrel {
namespace {

using test::crlf;
using test::fileBytes;
using test::writeBytes;

// The windows as start-up sees them. A call named in `failAt` (with its call number, from 1)
// throws that failure instead.
class RecordingWindows : public StartupWindows {
  public:
    // The program is held by reference, so it must outlive this object. The calls below read and
    // change its state the way the real controls would, which lets start-up see the effects of its
    // own calls.
    explicit RecordingWindows(Program& p) : p_(p) {}

    // The call is entered first, so a failure planned for it leaves ocxPort at -1 and ocxClicked
    // false. With the click, index 1 changes the link and saves the settings, so this double can
    // itself rewrite the settings file during start-up. Index 0 is only recorded.
    void selectOcxPort(int index, bool runClick) override {
        enter("selectOcxPort");
        ocxPort = index;
        ocxClicked = runClick;
        if (runClick && index == 1) {  // the click of "Port COM 2"
            p_.link.setPortBase(Com2Base);
            p_.link.ComPortNumber = 2;
            SaveSettings(p_);
        }
    }
    void selectInfixOption(int index) override {
        enter("selectInfixOption");
        infixOption = index;
    }
    void showComboText() override {
        enter("showComboText");
        comboText = p_.browser.ComboText;
    }
    void showComboList() override {
        enter("showComboList");
        comboList = p_.browser.ComboList;
    }
    void setDirPath(const std::string& path) override {
        // The call is recorded and counted even when the path turns out to be empty or unchanged.
        // A failure planned for this call therefore comes before the real check of the folder.
        enter("setDirPath");
        // An empty path or the folder already shown is no change, so Dir1Change does not run a
        // second time for the same folder.
        if (path.empty() || path == dirPath) return;
        if (!std::filesystem::is_directory(path)) throw Failure(ErrPathNotFound);
        dirPath = path;
        // Dir1Change works on the program's browser state and hands the file path back through the
        // callback. ComboText is read only after it returns, so the copy holds what the change of
        // folder left there.
        Dir1Change(p_.browser, p_.messages, path, [this](const std::string& f) { filePath = f; });
        comboText = p_.browser.ComboText;
    }
    void setDrive(const std::string& drive) override {
        enter("setDrive");
        this->drive = drive;
    }
    void showSettings() override { enter("showSettings"); }
    void applyGaugeLayout(const GaugeLayout& layout) override {
        enter("applyGaugeLayout");
        this->layout = layout;
    }
    void hideMainWindow() override {
        enter("hideMainWindow");
        mainHidden = true;
    }
    void showMessageWindow(const Failure& f) override {
        enter("showMessageWindow");
        failures.push_back(f.number());
        // The failure goes through the program's own waitresponse, so the tests compare the label
        // texts it really makes. One number and one message are added per call, so the same index
        // in both lists belongs to the same stop.
        messages.push_back(waitresponse(f, p_.messages, p_.platform.dialogs, p_.openFiles));
    }

    std::map<std::string, std::pair<int, int>> failAt;  // call -> (call number, failure)
    std::vector<std::string> calls;
    // The value -1 means that the call was not reached, or that it failed before it could record
    // its index.
    int ocxPort = -1, infixOption = -1;
    bool ocxClicked = false, mainHidden = false;
    std::string comboText, dirPath, filePath, drive;
    std::vector<std::string> comboList;
    // Stays empty until applyGaugeLayout gets past its entry, so has_value() tells whether the
    // layout was handed over.
    std::optional<GaugeLayout> layout;
    std::vector<int> failures;
    std::vector<ShownMessage> messages;

  private:
    // The name is recorded before the planned failure is thrown, so a failing call is in the list
    // too. The count goes down once per call of that name: {1, n} throws at the first call and {2,
    // n} at the second. After the throw it runs below zero, so later calls of the same name pass.
    void enter(const std::string& name) {
        calls.push_back(name);
        auto it = failAt.find(name);
        if (it != failAt.end() && --it->second.first == 0) throw Failure(it->second.second);
    }
    Program& p_;
};

// The program and its platform doubles come from the base class, which is constructed before the
// windows member, so binding that member to p is valid. Tests that need a fresh start build
// another Program over the same doubles and the same folder.
class Startup : public test::ProgramInFolder {
  protected:
    StartupResult start() { return Form_Load(p, windows); }
    RecordingWindows windows{p};
};

TEST_F(Startup, FirstStartInAnEmptyFolderShowsNothingAndWritesBothFiles) {
    StartupResult r = start();
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.ended);
    EXPECT_TRUE(windows.failures.empty());
    EXPECT_FALSE(windows.mainHidden);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(fileBytes(SettingsFileName), test::firstStartSettings());
    EXPECT_EQ(fileBytes(HistoryFileName), std::string(DefaultDriveRoot) + "\r\n");
    // Two directory entries are the settings and the history file, so the start leaves no
    // temporary file or other leftover in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2);

    // The state equals the form defaults with port 2F8 and the default list.
    EXPECT_EQ(p.link.PortBase, Com2Base);
    EXPECT_EQ(p.link.ComPortNumber, 2);
    // The option index counts from 0 and the port number from 1, so option 1 is COM 2.
    EXPECT_EQ(windows.ocxPort, 1);
    EXPECT_TRUE(windows.ocxClicked);
    EXPECT_EQ(p.timings.List1, defaultTimingList());
    EXPECT_EQ(p.timings.TimingCount, 12);
    // The label puts "Rate " before the entry of the timing list. The entry "= 0 secs (free run)"
    // brings its own equals sign, while an entry "10 secs" gives "Rate 10 secs".
    EXPECT_EQ(p.timings.SampleText, "Rate = 0 secs (free run)");
    EXPECT_EQ(p.timings.GraphSampleText, "Disk sample rate = = 0 secs (free run)");
    EXPECT_EQ(p.recorder.state().DiskRate, 0);
    EXPECT_EQ(p.calibration.Max[0], "1533");
    EXPECT_EQ(p.browser.StartFolder, "");
    EXPECT_EQ(p.browser.ComboCount, 1);
    EXPECT_EQ(p.browser.ComboPaths[1], DefaultDriveRoot);
    // Nothing remembered: the folder list opens in the program folder, which its box lists.
    const std::string here = std::filesystem::current_path().string();
    // The list shown holds one path more than ComboCount: the folder that was opened is added to
    // the list, but it is neither counted among the history paths nor written to the history file.
    EXPECT_EQ(windows.comboList, (std::vector<std::string>{DefaultDriveRoot, here}));  // sorted
    EXPECT_EQ(windows.comboText, "");
    EXPECT_EQ(p.browser.HistoryDrive[1], "");
    EXPECT_EQ(p.browser.CurrentDrive, DefaultDriveRoot);
    EXPECT_EQ(windows.drive, DefaultDriveRoot);
    EXPECT_EQ(windows.dirPath, here);
    EXPECT_EQ(windows.infixOption, 1);
    EXPECT_EQ(p.browser.InfixFilter, "LP ");
    EXPECT_EQ(p.messages.MessageDetail, "");
    EXPECT_EQ(p.openFiles.openCount(), 0u);
    EXPECT_EQ(p.timings.SavingSettings, 0);

    // A second start reads both files and changes neither.
    Program again(Platform{port, clock, dialogs, editor, {}});
    // The second program has its own windows double, so what is checked here cannot come from
    // values recorded during the first start.
    RecordingWindows w2(again);
    EXPECT_TRUE(Form_Load(again, w2).completed);
    EXPECT_EQ(fileBytes(SettingsFileName), test::firstStartSettings());
    EXPECT_EQ(fileBytes(HistoryFileName), std::string(DefaultDriveRoot) + "\r\n");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Startup, PortLineSelectsTheDownloadWindowsOptionAndRegisters) {
    // The register numbers are offsets from the port base: IER is base + 1, LCR base + 3 and LSR
    // base + 5. For &h3F8, which is 1016, that gives 1017, 1019 and 1021; for &h2F8, which is 760,
    // it gives 761, 763 and 765. The line "1016" shows that a decimal number is read as well.
    struct Case {
        const char* line;
        int option, com, ier, lcr, lsr;
        bool click;
    } cases[] = {{"&h3F8", 0, 1, 1017, 1019, 1021, false},
                 {"&h2F8", 1, 2, 761, 763, 765, true},
                 {"1016", 0, 1, 1017, 1019, 1021, false},
                 // Neither port, or junk: the default port COM 2 and its option.
                 {"&h3E8", 1, 2, 761, 763, 765, true},
                 {"junk", 1, 2, 761, 763, 765, true}};
    for (const Case& c : cases) {
        std::string file = test::firstStartSettings();
        // Only the five characters of the port text are replaced. The new text may be shorter or
        // longer, since the file is read line by line.
        file.replace(file.find("&h2F8"), 5, c.line);
        writeBytes(SettingsFileName, file);
        Program q(Platform{port, clock, dialogs, editor, {}});
        RecordingWindows w(q);
        EXPECT_TRUE(Form_Load(q, w).completed) << c.line;
        EXPECT_EQ(w.ocxPort, c.option) << c.line;
        EXPECT_EQ(w.ocxClicked, c.click) << c.line;
        EXPECT_EQ(q.link.ComPortNumber, c.com) << c.line;
        EXPECT_EQ(q.link.PortIER, c.ier) << c.line;
        EXPECT_EQ(q.link.PortLCR, c.lcr) << c.line;
        EXPECT_EQ(q.link.PortLSR, c.lsr) << c.line;
        // Only the click of COM 2 writes the file.
        const bool unchanged = fileBytes(SettingsFileName) == file;
        // A click on COM 2 saves the port as &h2F8. For the case "&h2F8" the saved bytes equal the
        // ones already there, so the file counts as unchanged; for "&h3E8" and "junk" the port
        // line is corrected and the file differs. Without the click even the decimal spelling
        // "1016" stays.
        EXPECT_EQ(unchanged, !c.click || file == test::firstStartSettings()) << c.line;
    }
}

// The first start has to run while the folder can still be written, because it makes the files
// that the second start then only reads. A start that tried to rewrite them would show a box or a
// failure here.
TEST_F(Startup, AReadOnlyProgramFolderStartsWithoutABoxWhenTheFileSaysItAll) {
    ASSERT_TRUE(start().completed);  // a first start: both files written
    const std::string settings = fileBytes(SettingsFileName);
    test::ReadOnlyFolder readOnly(folder.path());
    // If the folder can still be written, the checks below would prove nothing, so the test stops
    // at this point.
    ASSERT_TRUE(readOnly.holds());
    Program q(Platform{port, clock, dialogs, editor, {}});
    q.endProgram = [this] { ++ended; };
    RecordingWindows w(q);
    const StartupResult r = Form_Load(q, w);
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.ended);
    EXPECT_TRUE(w.ocxClicked);  // COM 2 was selected with its click, which had nothing to write
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(w.failures.empty());
    EXPECT_EQ(fileBytes(SettingsFileName), settings);
    // The flag has to be down again once Form_Load returns, because the save below is expected to
    // report its failure with a box, which the save during start-up did not do.
    EXPECT_FALSE(q.startingUp);
    // Later, outside start-up, the writer writes as ever, and says so when it cannot.
    dialogs.answers = {Answer::Cancel};
    EXPECT_FALSE(SaveSettings(q));
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

// A folder under the settings name cannot be opened as a file, whatever its content. The stop has
// to name the entry in the first label and again on a second line under the detail, so that the
// user knows what to move away.
TEST_F(Startup, ASettingsFileThatIsAFolderIsNamedAsOne) {
    std::filesystem::create_directory(SettingsFileName);
    const StartupResult r = start();
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0].Label3, "Error number 75");
    EXPECT_EQ(windows.messages[0].Label1, "NimbrelSettings.txt is a folder, not a file");
    EXPECT_EQ(windows.messages[0].Label7,
              std::string(DetailSettingsRemake) + "\r\nNimbrelSettings.txt");
}

TEST_F(Startup, FileCutOffAfterLineTenIsRemadeThenStartUpStops) {
    std::string file = test::firstStartSettings();
    // Both replacements keep the length of the text. They differ from the first-start values, so
    // finding them in the rewritten file shows that the lines read before the cut were kept and
    // not replaced by defaults.
    file.replace(0, 4, "1600");
    file.replace(file.find("&h2F8"), 5, "&h3F8");
    size_t cut = 0;
    for (int line = 0; line < 10; ++line)
        cut = file.find("\r\n", cut) + 2;
    writeBytes(SettingsFileName, file.substr(0, cut));

    StartupResult r = start();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(windows.mainHidden);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0].Label7, DetailSettingsRemake);
    EXPECT_EQ(windows.failures[0], ErrBadFileNumber);
    // The rewritten file is complete: what was read, then the state's defaults and the list.
    std::string remade = file;
    // The file is whole again although start-up did not complete. The expected text is the edited
    // file before the cut, so the lines that were lost must come back with their first-start
    // content.
    EXPECT_EQ(fileBytes(SettingsFileName), remade);
    EXPECT_TRUE(dialogs.shown.empty());

    // The next start reads it without failure.
    Program again(Platform{port, clock, dialogs, editor, {}});
    RecordingWindows w2(again);
    EXPECT_TRUE(Form_Load(again, w2).completed);
    EXPECT_TRUE(w2.failures.empty());
    EXPECT_EQ(again.calibration.Max[0], "1600");
    EXPECT_EQ(again.link.PortBase, Com1Base);
}

// This damage, unlike a file that is cut off, must not lead to a rewrite. The test compares the
// bytes on disk, then looks at the state that later commands depend on even though start-up did
// not complete.
TEST_F(Startup, AfterAStopTheRemainingPreparationsRunQuietlyAndWriteNothing) {
    std::string file = test::firstStartSettings();
    file.replace(file.find("\r\n"), 2, "\t\r\n");  // a trailing TAB on line 1
    writeBytes(SettingsFileName, file);

    StartupResult r = start();
    EXPECT_FALSE(r.completed);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.failures[0], ErrIndexOutOfRange);
    EXPECT_EQ(windows.messages[0].Label7, DetailSettingsRemake);
    EXPECT_EQ(windows.messages[0].Label2, "Subscript out of range");
    EXPECT_EQ(windows.messages[0].Label3, "Error number 9");
    // The user's file is left as it was; no history file is made after a stop.
    EXPECT_EQ(fileBytes(SettingsFileName), file);
    EXPECT_FALSE(std::filesystem::exists(HistoryFileName));
    // Everything later commands need is prepared.
    EXPECT_EQ(p.link.ComPortNumber, 2);
    // The port is prepared without the click of its option. The click would save the settings and
    // so overwrite the damaged file that has to be kept.
    EXPECT_FALSE(windows.ocxClicked);
    EXPECT_EQ(p.link.PortLSR, 765);
    EXPECT_EQ(p.files.MonthNames[1], "Jan");
    EXPECT_EQ(p.files.MonthNames[12], "Dec");
    EXPECT_TRUE(windows.layout.has_value());
    EXPECT_EQ(p.timings.List1, defaultTimingList());
    // The next disk time is the present reading of the clock, so the recorder is set up although
    // start-up stopped much earlier.
    EXPECT_EQ(p.recorder.state().NextDiskTime, clock.elapsedSeconds());
    EXPECT_EQ(p.messages.MessageDetail, "");
    EXPECT_EQ(p.openFiles.openCount(), 0u);
}

// Each case lets one call on the windows fail and expects the detail text of that step in Label7.
// The files are valid and stay so between the cases, which leaves the planned failure as the only
// reason to stop.
TEST_F(Startup, AFailingStepStopsWithItsOwnDetail) {
    writeBytes(SettingsFileName, test::firstStartSettings());
    writeBytes(HistoryFileName, crlf({"/tmp"}));
    const std::string root = DefaultDriveRoot;
    struct Case {
        const char* call;
        int number;
        std::string detail;
        const char* hint;
    } cases[] = {
        {"selectOcxPort", ErrDeviceUnavailable, DetailOcxPort, "Drive not ready"},
        {"showComboText", ErrOverflow, DetailComboText,
         "You appear to have found an excessively large number"},
        {"setDirPath", ErrPathNotFound, std::string(DetailDirPath),
         "File Path not found. If you are in Directory and the filter is On, click it Off"},
        {"applyGaugeLayout", ErrIndexOutOfRange, DetailValues, ""},
        {"setDrive", ErrDiskNotReady, std::string(DetailDrive) + root, "Drive not ready"},
        {"showComboList", ErrDeviceIo, DetailHistory,
         "There may be something wrong with your disk"},
    };
    for (const Case& c : cases) {
        Program q(Platform{port, clock, dialogs, editor, {}});
        // A text from before, which shows what the first label does when a failure has no hint of
        // its own.
        q.messages.MessageText = "left over";
        RecordingWindows w(q);
        w.failAt[c.call] = {1, c.number};
        EXPECT_FALSE(Form_Load(q, w).completed) << c.call;
        ASSERT_EQ(w.messages.size(), 1u) << c.call;
        EXPECT_EQ(w.messages[0].Label7, c.detail) << c.call;
        // An empty hint means that the failure number sets no text. The label then shows what
        // MessageText held before, as in the applyGaugeLayout case.
        EXPECT_EQ(w.messages[0].Label1, *c.hint ? c.hint : "left over") << c.call;
        EXPECT_TRUE(w.mainHidden);
        // The preparations after the failed step ran all the same.
        EXPECT_EQ(q.files.MonthNames[6], "Jun") << c.call;
        // This holds in the selectOcxPort case too, where the click never happened, so the
        // register numbers do not depend on that call succeeding.
        EXPECT_EQ(q.link.PortLSR, 765) << c.call;
        // Detail and text are both empty after the stop, so the message of a later failure does
        // not carry words from this one.
        EXPECT_EQ(q.messages.MessageDetail, "");
        EXPECT_EQ(q.messages.MessageText, "");
    }
}

// Folders of lines 11 and 12 that are gone (a removed stick, a renamed folder) do not stop the
// start: the folder list opens in the program folder.
TEST_F(Startup, RememberedFoldersThatAreGoneOpenTheProgramFolder) {
    std::string file = test::firstStartSettings();
    file.replace(file.find(std::string("\r\n") + DefaultDriveRoot + "\r\n\r\n") + 2,
                 std::string(DefaultDriveRoot).size() + 2, "/no/such/folder\r\n/no/such/folder");
    writeBytes(SettingsFileName, file);
    EXPECT_TRUE(start().completed);
    // The double throws for a folder that does not exist, so an empty list shows that start-up let
    // no such failure reach the message window.
    EXPECT_TRUE(windows.messages.empty());
    EXPECT_EQ(windows.dirPath, std::filesystem::current_path().string());
    // The remembered name is kept although its folder is gone; only the folder that is opened
    // differs.
    EXPECT_EQ(p.browser.StartFolder, "/no/such/folder");
}

TEST_F(Startup, CurrentDriveIsTheDriveRootOfTheSavedFolder) {
    std::filesystem::create_directories("logs/old");
    const std::string logs = (folder.path() / "logs").string();
    std::string file = test::firstStartSettings();
    file.replace(file.find(std::string("\r\n") + DefaultDriveRoot + "\r\n") + 2,
                 std::string(DefaultDriveRoot).size(), logs);
    writeBytes(SettingsFileName, file);
    EXPECT_TRUE(start().completed);
    EXPECT_EQ(p.browser.CurrentDrive, DefaultDriveRoot);
    EXPECT_EQ(windows.dirPath, logs);
    // The saved folder is the current folder, and it went into the list of Combo1.
    EXPECT_EQ(p.browser.CurrentDirPath, logs);
    EXPECT_NE(std::find(windows.comboList.begin(), windows.comboList.end(), logs),
              windows.comboList.end());
}

// Only a repeat right after the same path is dropped. Of the five lines the second "/DATA" and the
// empty one go, and the last "/DATA" stays because "/LOGS" stands before it, which leaves three.
// The list shown is sorted, so there the two equal paths stand side by side.
TEST_F(Startup, HistoryDropsEmptyLinesAndDirectDuplicates) {
    writeBytes(SettingsFileName, test::firstStartSettings());
    const std::string history = crlf({"/DATA", "/DATA", "", "/LOGS", "/DATA"});
    writeBytes(HistoryFileName, history);
    EXPECT_TRUE(start().completed);
    EXPECT_EQ(p.browser.ComboCount, 3);
    EXPECT_EQ(p.browser.ComboPaths[1], "/DATA");
    EXPECT_EQ(p.browser.ComboPaths[2], "/LOGS");
    EXPECT_EQ(p.browser.ComboPaths[3], "/DATA");
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(windows.comboList, (std::vector<std::string>{"/DATA", "/DATA", "/LOGS", here}));
    EXPECT_EQ(fileBytes(HistoryFileName), history);
}

TEST_F(Startup, HistoryOfMoreThanFiftyPathsLoadsFiftyAndKeepsTheFile) {
    writeBytes(SettingsFileName, test::firstStartSettings());
    std::string history;
    for (int i = 0; i < 70; ++i)
        history += "/folder" + std::to_string(i) + "\r\n";
    writeBytes(HistoryFileName, history);
    EXPECT_TRUE(start().completed);
    EXPECT_EQ(p.browser.ComboCount, MaxHistoryPaths);
    // The stored paths count from 1 and the names made here from 0, so slot 50 holds "/folder49".
    // The first fifty lines are taken, not the last.
    EXPECT_EQ(p.browser.ComboPaths[50], "/folder49");
    EXPECT_EQ(windows.comboList.size(), 51u);  // and the program folder it opens in
    // All 70 lines are still in the file, so loading a part of the history does not cut the file
    // down to that part.
    EXPECT_EQ(fileBytes(HistoryFileName), history);
    EXPECT_TRUE(windows.failures.empty());
}

TEST_F(Startup, UnreadableHistoryIsReportedAndKept) {
    // Valid settings let start-up get as far as the history, so the stop can only come from there.
    writeBytes(SettingsFileName, test::firstStartSettings());
    std::filesystem::create_directory(HistoryFileName);  // exists, but cannot be read as a file
    EXPECT_FALSE(start().completed);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0].Label7, DetailHistory);
    EXPECT_TRUE(std::filesystem::is_directory(HistoryFileName));
}

// A FIFO (or a device) where a file is read would block the open for ever: start-up stops at
// once through the message window, which says what stands there, and the FIFO stays.
TEST_F(Startup, AFifoAtTheSettingsOrTheHistoryFileStopsStartUpWithItsName) {
    struct Case {
        const char* fifo;
        const char* label1;
    } cases[] = {{SettingsFileName, "NimbrelSettings.txt is a FIFO, not a plain file"},
                 {HistoryFileName, "NimbrelHistory.txt is a FIFO, not a plain file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        // The first pass leaves its FIFO behind, and mkfifo fails when the name is taken, so both
        // names are cleared before each pass.
        std::filesystem::remove(SettingsFileName);
        std::filesystem::remove(HistoryFileName);
        // For the history case the settings must be readable, or start-up would not reach the
        // history with the file in its normal state. The std::string makes this a comparison of
        // the texts, not of pointers.
        if (std::string(c.fifo) != SettingsFileName)
            writeBytes(SettingsFileName, test::firstStartSettings());
        ASSERT_EQ(::mkfifo(c.fifo, 0644), 0);
        RecordingWindows w{p};
        const StartupResult r = Form_Load(p, w);
        EXPECT_FALSE(r.completed);
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_EQ(w.messages[0].Label3, "Error number 75");
        EXPECT_EQ(w.messages[0].Label1, c.label1);
        EXPECT_EQ(p.openFiles.openCount(), 0u);
        struct stat st {};
        // lstat looks at the entry without opening it, so the check itself cannot block on the
        // FIFO.
        ASSERT_EQ(::lstat(c.fifo, &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

TEST_F(Startup, HistorySlotTakesTheStartFolder) {
    std::string file = test::firstStartSettings();
    size_t l12 = file.find("\r\n\r\n") + 2;
    file.insert(l12, DefaultDriveRoot);
    // The number between the blanks is the history slot. With 2 in its place the start folder must
    // land in HistoryDrive[2] and leave slot 1 empty.
    file.replace(file.find(" 1 "), 3, " 2 ");
    writeBytes(SettingsFileName, file);
    EXPECT_TRUE(start().completed);
    EXPECT_EQ(p.browser.StartFolder, DefaultDriveRoot);
    EXPECT_EQ(p.browser.HistoryDrive[2], DefaultDriveRoot);
    EXPECT_EQ(p.browser.HistoryDrive[1], "");
    EXPECT_EQ(windows.comboText, DefaultDriveRoot);
}

// A slot number outside the three history slots is read with the rest of the file and fails
// only at the last step, where the slot is used.
TEST_F(Startup, HistorySlotOutsideTheThreeSlotsStopsAtTheLastStep) {
    for (const char* slot : {" 3 ", " 5 ", "-1 "}) {
        std::string file = test::firstStartSettings();
        // Each replacement is three characters wide like the original, so the rest of the line
        // keeps its place. The value 3 is the first one past the slots, 5 lies further out and -1
        // lies below them.
        file.replace(file.find(" 1 "), 3, slot);
        // The 19 characters are the whole rate text, which becomes "10 secs" and must give a disk
        // rate of 10. The line appended next is one more timing entry, so the count goes from 12
        // to 13. Both show that the file was read to its end.
        file.replace(file.find("= 0 secs (free run)"), 19, "10 secs");
        file += "15 secs\r\n";
        writeBytes(SettingsFileName, file);
        writeBytes(HistoryFileName, crlf({"/DATA", "/LOGS"}));
        Program q(Platform{port, clock, dialogs, editor, {}});
        RecordingWindows w(q);
        EXPECT_FALSE(Form_Load(q, w).completed) << slot;
        ASSERT_EQ(w.messages.size(), 1u) << slot;
        EXPECT_EQ(w.messages[0].Label7, DetailComboEnd) << slot;
        EXPECT_EQ(w.messages[0].Label3, "Error number 9") << slot;
        // Everything before the failure was read and done.
        EXPECT_EQ(q.recorder.state().DiskRate, 10) << slot;
        EXPECT_EQ(q.timings.SampleText, "Rate 10 secs") << slot;
        EXPECT_EQ(q.timings.TimingCount, 13) << slot;
        EXPECT_EQ(q.browser.ComboCount, 2) << slot;
        EXPECT_EQ(w.ocxPort, 1) << slot;
        // Later commands find a usable slot.
        EXPECT_EQ(q.browser.HistoryIndex, 1) << slot;
        EXPECT_EQ(q.messages.MessageDetail, "") << slot;
        EXPECT_EQ(q.openFiles.openCount(), 0u) << slot;
    }
}

TEST_F(Startup, GaugeScalesAndRingsStandWhereTheLayoutSays) {
    const GaugeLayout g = gaugeLayout();
    const ScaleLayout& f = g.scales[ScaleTempF];
    EXPECT_EQ(f.firstIndex, 1);
    // Fifteen labels have fourteen gaps, so from 920 to 5624 they are 4704 / 14 = 336 apart on
    // average. The first tick lies 100 below the top of its label.
    ASSERT_EQ(f.labelTop.size(), 15u);
    EXPECT_EQ(f.labelTop.front(), 920);
    EXPECT_EQ(f.labelTop.back(), 5624);
    EXPECT_EQ(f.tickY.front(), 1020);
    const ScaleLayout& mb = g.scales[ScaleBarom];
    ASSERT_EQ(mb.labelTop.size(), 12u);
    // Twelve labels have eleven gaps of 4700 / 11 + 10, about 437.27 each, so the last one is at
    // 880 + 4700 + 110 = 5690. The exact comparison needs the additions in this order, since a
    // single multiplication may round differently; the closed value is compared with a tolerance.
    double top = 880;
    for (int k = 0; k < 11; ++k)
        top += 4700.0 / 11 + 10;
    EXPECT_EQ(mb.labelTop[11], top);  // the same sum, step by step
    EXPECT_NEAR(mb.labelTop[11], 5690, 0.01);
    EXPECT_EQ(g.scales[ScaleChillF].labelTop[16], 6296);
    EXPECT_EQ(g.scales[ScaleChillF].tickY[16], 6380);
    EXPECT_EQ(g.scales[ScaleWindKph].labelTop[16], 5660);
    EXPECT_EQ(g.scales[ScaleWindKph].tickY[16], 960 + 16 * 300);
    const RingLayout& r7 = g.rings[7];
    EXPECT_EQ(r7.left, 3560);
    EXPECT_EQ(r7.top, 680);
    EXPECT_EQ(r7.size, 2215);
    EXPECT_EQ((std::array<int, 3>{r7.red, r7.green, r7.blue}), (std::array<int, 3>{192, 0, 0}));
    EXPECT_EQ(g.rings[5].green, 128);
    EXPECT_EQ(g.rings[0].size, 2775);
}

}  // namespace
}  // namespace nimbrel
