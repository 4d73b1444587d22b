#pragma once
// The directory window `NimbrelDir`: the history box Combo1, the folder list Dir1, the drive
// list Drive1, the file list File1 with its infix options and prefix filter, the selected file
// Text1, VIEW FILE, NOTES, Revise D File and EXIT. Created hidden at start-up; the main window's
// Directory button opens it (DirClick). Controls carry the documentation's names as objectName;
// an indexed control Option1(i) is named "Option1_i".
//
// Wiring by the owner, in this order of use:
//  - the main window's Directory button does its guards (settings mode, recording) and stops
//    live polling (timer off, RunIt "Run"), then calls DirClick();
//  - WindowServices: SaveSettings, run by EXIT after the history file is written; the text
//    editor for a file (VIEW FILE, NOTES); where the help file "NimbrelNotesDIR.TXT" is; the
//    message window (shown, then waitresponse);
//  - reviseCompileRequested(revisedName): Revise D File has set ViewPath, PFileName and
//    FileGraphMode 1; the owner starts the compilation in the download window;
//  - graphFileRequested(): the file double-click has hidden this window and filled the current
//    history slot; the owner shows the graph window and runs its InputSamples(); EXIT follows.
#include "browser/browser_layout.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QRadioButton;

namespace nimbrel {

class Dialogs;
class Failure;
class FileTable;
struct BrowserState;
struct FileNames;
struct MessageState;
class WindowServices;

inline constexpr const char* DirCaption = "Halvora, Folder and Directory File Selection";
inline constexpr const char* NotesFileName = "NimbrelNotesDIR.TXT";
inline constexpr const char* DriveChangeDetail = "Problem Trying to Change Drive";
inline constexpr const char* DriveNotReadyFor = "Drive not ready for\r";
inline constexpr const char* HardDriveCaption = "Hard Drive = ";

// A folder list: the chain of folders down to the current one, then its sub-folders. Choosing
// an entry (double-click or Enter) asks to go there (folderChosen).
class FolderList : public QListWidget {
    Q_OBJECT
  public:
    explicit FolderList(QWidget* parent = nullptr);
    const std::string& path() const { return path_; }
    // Goes to `folder` (a folder written in another letter case is found as it is stored);
    // Failure 76 when it is not a folder that can be listed. Returns whether the path changed.
    bool setPath(const std::string& folder);
    // The folder an entry stands for.
    std::string folderAt(int row) const;

  signals:
    void folderChosen(const std::string& folder);

  private:
    std::string path_;
};

// A drive list: the roots of the mounted volumes, the default drive root first.
class DriveList : public QComboBox {
    Q_OBJECT
  public:
    explicit DriveList(QWidget* parent = nullptr);
    std::string drive() const;
    // Selects the drive root `drive`; Failure 68 when no such drive is mounted. Returns whether
    // the drive changed.
    bool setDrive(const std::string& drive);
};

// A read-only text box that reports a double-click.
class DoubleClickBox : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class NimbrelDir : public QWidget {
    Q_OBJECT
  public:
    NimbrelDir(BrowserState& browser, MessageState& messages, FileNames& files,
               FileTable& openFiles, Dialogs& dialogs, WindowServices& services,
               QWidget* parent = nullptr);
    ~NimbrelDir() override;

    // What start-up sets (see StartupWindows).
    void selectInfixOption(int index);  // without running the option's click
    void showComboText();               // Combo1's text from BrowserState::ComboText
    void showComboList();               // Combo1's list from BrowserState::ComboList
    // Dir1 goes to `path`; when it changes its change handling runs (Dir1Change: the file list
    // follows, the folder is remembered) and Combo1 shows the state again. An empty path
    // leaves Dir1 where it is. Failure 76 for a path that is not a folder; a failure of the
    // change handling is passed on with MessageDetail naming it.
    void setDirPath(const std::string& path);
    // Drive1 goes to `drive`; when it changes, its change handling runs. Failure 68 for a drive
    // that is not mounted.
    void setDrive(const std::string& drive);

    // The folder the file list shows, and the names it lists.
    const std::string& fileListPath() const { return fileListPath_; }
    const std::string& fileListPattern() const { return filePattern_; }

    // The main window's Directory button after its guards and the stop of polling: the steps
    // that position and show the browser, with the Retry/Cancel box for a drive that is not
    // ready and the message window for other failures.
    void DirClick();
    // Refreshes the drive label, the history box's text and the file list.
    void dirshow();

    // Event handlers, callable as the events call them.
    void Option1Click(int index);
    void Drive1Change();
    void File1Click();
    void File1DblClick();
    void Text1DblClick();
    void ViewFileClick();
    void NotesClick();
    void CompileFileClick();
    void Combo1Click(const std::string& picked);
    void Quit_Click();

    QLabel *Label14, *PrefixLabel, *Defaultharddrive, *Label1, *Label12, *Label13;
    QComboBox* Combo1;
    QCheckBox* FilterBox;
    QLineEdit* Text2;
    QPushButton *RefreshA, *Notes, *ViewFile, *CompileFile, *Quit;
    DriveList* Drive1;
    FolderList* Dir1;
    QListWidget* File1;
    std::array<QRadioButton*, 4> Option1{};
    DoubleClickBox* Text1;

  signals:
    // Revise D File asks for the compilation of ViewPath into PFileName.
    void reviseCompileRequested(const std::string& revisedName);
    // A P file was double-clicked into the current history slot: the graph is to load it.
    void graphFileRequested();
    // After each drive change handling.
    void driveChanged();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Creates the controls from the layout table (browser_controls_ui.cpp).
    void build();
    QWidget* makeControl(const BrowserControl& control);
    // The state the window has when it is loaded: LP shown (or the kind chosen last), nothing
    // selected, an empty history box, the folder list in the program's folder.
    void resetToDesignState();
    void refreshFileList();
    void chooseFolder(const std::string& folder);
    void showCentred();
    void report(const Failure& failure);
    // The path a shown (upper-case) path of a selected file opens under.
    std::string openablePath(const std::string& shownPath) const;
    std::string selectedName() const;  // the file list's current file name, "" for none

    BrowserState& browser_;
    MessageState& messages_;
    FileNames& files_;
    FileTable& openFiles_;
    Dialogs& dialogs_;
    WindowServices& services_;
    std::string fileListPath_;
    std::string filePattern_;
    std::string selectedFile_;  // the selected file as it is stored (real letter case)
};

}  // namespace nimbrel
