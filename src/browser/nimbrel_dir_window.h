#pragma once
// The directory window `NimbrelDir`, created hidden at start-up with the controls start-up
// sets: the history box Combo1, the folder list Dir1, the drive list Drive1 and the infix
// options Option1(0..3). Controls carry the documentation's names as objectName; an indexed
// control Option1(i) is named "Option1_i".
#include <QComboBox>
#include <QListWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QRadioButton;

namespace nimbrel {

struct BrowserState;
struct MessageState;

inline constexpr const char* DirCaption = "Halvora, Folder and Directory File Selection";

// A folder list: the chain of folders down to the current one, then its sub-folders.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    const std::string& path() const { return path_; }
    // Goes to `folder`; Failure 76 when it is not a folder that can be listed. Returns whether
    // the path changed.
    bool setPath(const std::string& folder);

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

class NimbrelDir : public QWidget {
    Q_OBJECT
public:
    NimbrelDir(BrowserState& browser, MessageState& messages, QWidget* parent = nullptr);

    // What start-up sets (see StartupWindows).
    void selectInfixOption(int index);  // without running the option's click
    void showComboText();               // Combo1's text from BrowserState::ComboText
    void showComboList();               // Combo1's list from BrowserState::ComboList
    // Dir1 goes to `path`; when it changes its change handling runs (Dir1Change) and Combo1
    // shows the state again. An empty path leaves Dir1 where it is. Failure 76 for a path that
    // is not a folder.
    void setDirPath(const std::string& path);
    // Drive1 goes to `drive`; when it changes, onDriveChange runs. Failure 68 for a drive that
    // is not mounted.
    void setDrive(const std::string& drive);

    // The folder the file list shows.
    const std::string& fileListPath() const { return fileListPath_; }

    // The drive change handling of the drive list (the browser's later work attaches here).
    std::function<void()> onDriveChange;

    QComboBox* Combo1;
    FolderList* Dir1;
    DriveList* Drive1;
    std::array<QRadioButton*, 4> Option1{};

private:
    void Option1Click(int index);
    BrowserState& browser_;
    MessageState& messages_;
    std::string fileListPath_;
};

}  // namespace nimbrel
