/*
 * Handles the directory window's events by moving values between its controls and the BrowserState
 * and MessageState it shares with its owner. Folder moves pass through setDirPath, which lets
 * Dir1Change update the state and refill File1, while dirshow rebuilds the list pattern from the
 * options and refills again. Paths are kept in two spellings: upper case for display, and the
 * stored spelling in selectedFile_ for opening. DirClick opens the window as a resumable series of
 * steps, and Quit_Click stores the history and hides it.
 */
#include "browser/browser_window.h"

#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"

#include "browser/browser_logic.h"
#include "browser/browser_state.h"
#include "browser/file_list.h"
#include "browser/history_file.h"
#include "logdata/data_files.h"
#include "message/message_response.h"
#include "message/window_services.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <functional>

namespace nimbrel {

namespace {

// A missing path counts as a drive that is not ready, so DirClick offers Retry for a folder on a
// volume that is absent for the moment.
bool driveNotReady(int number) {
    return number == ErrDeviceUnavailable || number == ErrDiskNotReady || number == ErrPathNotFound;
}

}  // namespace

// --- NimbrelDir: building --------------------------------------------------------------------

NimbrelDir::NimbrelDir(BrowserState& browser, MessageState& messages, FileNames& files,
                       FileTable& openFiles, Dialogs& dialogs, WindowServices& services,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      browser_(browser), messages_(messages), files_(files), openFiles_(openFiles),
      dialogs_(dialogs), services_(services) {
    // The referenced objects are used but not owned, so they must outlive the window.
    build();
}

NimbrelDir::~NimbrelDir() = default;

void NimbrelDir::resetToDesignState() {
    // Nothing here runs an event handler: the window is only being put back as it was built.
    const QSignalBlocker blockDrive(Drive1), blockText2(Text2), blockCombo(Combo1);
    // The option shown is the kind the file list uses, which outlives the window.
    int shown = InfixAtStart;
    // The filter is a caption plus one space, exactly as Option1Click writes it; a filter that
    // matches no caption leaves InfixAtStart chosen.
    for (int i = 0; i < 4; ++i)
        if (browser_.InfixFilter ==
            std::string(infixOptions()[static_cast<size_t>(i)].caption) + " ")
            shown = i;
    Option1[static_cast<size_t>(shown)]->setChecked(true);
    FilterBox->setChecked(false);
    Text2->clear();
    Text1->setText(NoFileSelected);
    // Cleared together with Text1, so that openablePath cannot answer with the file of an earlier
    // selection.
    selectedFile_.clear();
    // An empty Combo1 is also the sign by which the next DirClick knows to refill the history from
    // ComboPaths.
    Combo1->clear();
    Combo1->setEditText(QString());
    browser_.ComboList.clear();
    browser_.ComboText.clear();
    Defaultharddrive->setText(QString(HardDriveCaption) + QString(DefaultDriveRoot).left(1));
    Drive1->setCurrentIndex(0);
    // The folder list starts in the program's folder.
    try {
        // Dir1 is moved directly and not through setDirPath, so Dir1Change does not run for this
        // folder. That is why fileListPath_ has to be set by hand below.
        Dir1->setPath(fileSystemBytes(QDir::currentPath()));
    } catch (const Failure&) {
        Dir1->setPath(DefaultDriveRoot);
    }
    fileListPath_ = Dir1->path();
    // The namespace is spelled out because the member fileListPattern() hides the free function of
    // the same name.
    filePattern_ = nimbrel::fileListPattern(browser_, false, "");
    try {
        refreshFileList();
    } catch (const Failure&) {
        File1->clear();  // a program folder that cannot be listed shows no files
    }
}

void NimbrelDir::closeEvent(QCloseEvent* event) {
    // The close box leaves without a selection and without EXIT's work; the window comes back
    // as it was built.
    event->accept();
    resetToDesignState();
}

void NimbrelDir::showCentred() {
    showCentredOnScreen(this);
}

// Handlers that set MessageDetail do so before a step that can fail and clear it after success, so
// during a report it still names what was being tried.
void NimbrelDir::report(const Failure& failure) {
    services_.reportFailure(failure);
}

// --- What start-up sets ----------------------------------------------------------------------

void NimbrelDir::selectInfixOption(int index) {
    // An index outside 0 to 3 throws std::out_of_range. InfixFilter is not touched here, so the
    // caller has to keep it in step with the button.
    Option1.at(static_cast<size_t>(index))->setChecked(true);
}

void NimbrelDir::showComboText() {
    Combo1->setEditText(shownText(browser_.ComboText));
    Combo1->lineEdit()->setCursorPosition(0);  // a long path from its start
}

void NimbrelDir::showComboList() {
    const QSignalBlocker block(Combo1);
    // Clearing an editable combo box and adding its first item both change the edit text, so the
    // text is saved here and put back after the refill.
    const QString text = Combo1->currentText();
    Combo1->clear();
    for (const std::string& path : browser_.ComboList)
        Combo1->addItem(shownText(path));
    Combo1->setEditText(text);
}

// Moves Dir1 first and runs the change handling only if the path really changed; going to the
// present folder therefore does not refresh the file list. If the new folder cannot be listed, the
// failure leaves with Dir1 already moved, and the callers deal with that.
void NimbrelDir::setDirPath(const std::string& path) {
    if (path.empty()) return;
    if (holdsLineBreak(path)) throw lineBreakInName(path);
    if (!Dir1->setPath(path)) return;
    // Dir1->path() is handed on instead of the argument because setPath may have found the folder
    // under another letter case.
    Dir1Change(browser_, messages_, Dir1->path(), [this](const std::string& folder) {
        // Set before the refresh, which reads the folder from this member.
        fileListPath_ = folder;
        refreshFileList();
    });
    showComboList();
    showComboText();
}

void NimbrelDir::setDrive(const std::string& drive) {
    Drive1->setDrive(drive);
}

// --- The file list ---------------------------------------------------------------------------

void NimbrelDir::refreshFileList() {
    // The folder is read before File1 is cleared, so a failed listing leaves the old entries in
    // place.
    const std::vector<std::string> names = listFiles(fileListPath_, filePattern_);
    File1->clear();
    for (const std::string& name : names)
        File1->addItem(shownText(name));
}

std::string NimbrelDir::selectedName() const {
    const QListWidgetItem* item = File1->currentItem();
    return item ? fileSystemBytes(item->text()) : std::string();
}

std::string NimbrelDir::openablePath(const std::string& shownPath) const {
    // The stored spelling is good only while it belongs to the path asked for: "/data/a.txt"
    // answers for "/DATA/A.TXT". DirClick can load SelectedPath from the history without setting
    // selectedFile_, and then the folders are searched instead.
    if (!selectedFile_.empty() && upperCase(selectedFile_) == shownPath) return selectedFile_;
    return existingPathIgnoringCase(shownPath);
}

// Failures are reported here and not passed on, so Drive1Change, Combo1Click and DirClick carry on
// after a failed listing as if it had worked.
void NimbrelDir::dirshow() {
    BrowserState& b = browser_;
    try {
        Defaultharddrive->setText(shownText(HardDriveCaption + b.CurrentDrive.substr(0, 2)));
        // When Dir1 stands on another drive than CurrentDrive, the history box keeps its text.
        if (onDrive(Dir1->path(), b.CurrentDrive)) {
            b.ComboText = Dir1->path();
            showComboText();
        }
        filePattern_ =
            nimbrel::fileListPattern(b, FilterBox->isChecked(), fileSystemBytes(Text2->text()));
        refreshFileList();
    } catch (const Failure& f) {
        report(f);
    }
}

void NimbrelDir::Option1Click(int index) {
    // The trailing space belongs to the filter: isRawKind compares with "LD " and "ED ", and the
    // space separates the kind from the rest of the file name.
    browser_.InfixFilter = std::string(infixOptions()[static_cast<size_t>(index)].caption) + " ";
    dirshow();
}

void NimbrelDir::Drive1Change() {
    BrowserState& b = browser_;
    messages_.MessageDetail = DriveChangeDetail;
    try {
        const std::string drive = Drive1->drive();
        // Another drive is entered at its root, while choosing the current one again returns to
        // the folder in ComboText. In both cases the new FilePattern takes effect only in dirshow,
        // because the refresh inside setDirPath still uses the older filePattern_.
        if (!sameTextIgnoringCase(drive, b.CurrentDrive)) {
            b.FilePattern = AllFiles;
            setDirPath(drive);
        } else {
            setDirPath(b.ComboText);
            b.FilePattern = AllFiles;
        }
        dirshow();
        messages_.MessageDetail.clear();
    } catch (const Failure& f) {
        report(f);
        // Without the blocker, putting the drive back would run this handler again from inside its
        // own failure handling.
        const QSignalBlocker block(Drive1);
        try {
            Drive1->setDrive(b.CurrentDrive);
        } catch (const Failure&) {
            Drive1->setCurrentIndex(0);  // the default drive root is always listed first
        }
    }
    // Sent after a failure too, once Drive1 has been put back.
    emit driveChanged();
}

void NimbrelDir::chooseFolder(const std::string& folder) {
    messages_.MessageDetail = FolderChangeDetail;
    try {
        setDirPath(folder);
        messages_.MessageDetail.clear();
    } catch (const Failure& f) {
        report(f);
    }
}

void NimbrelDir::File1Click() {
    const std::string name = selectedName();
    if (name.empty()) return;
    const std::string clicked = clickedPath(fileListPath_, name);
    // The probe needs the spelling on disk, since the upper-case path may name nothing on a file
    // system that tells letter case apart.
    const std::string stored = joinPath(fileListPath_, name);
    browser_.ClickedPath = clicked;
    messages_.MessageDetail = clicked;
    try {
        // Opening and closing the file proves that it can be read before it becomes the selection.
        TextInput probe(openFiles_, stored);
        probe.close();
    } catch (const Failure& f) {
        report(f);
        return;
    }
    messages_.MessageDetail.clear();
    // Text1, SelectedPath and selectedFile_ describe one selection and change together, after the
    // probe. A file that cannot be opened leaves the earlier selection standing.
    Text1->setText(shownText(name));
    browser_.SelectedPath = clicked;
    selectedFile_ = stored;
}

void NimbrelDir::Text1DblClick() {
    dialogs_.beep();
    // The text of Text1 doubles as the flag for "nothing selected": resetToDesignState writes
    // NoFileSelected and File1Click replaces it.
    if (fileSystemBytes(Text1->text()) != NoFileSelected)
        dialogs_.message(FullPathPrefix + browser_.SelectedPath, Buttons::Ok, Icon::Information);
    else
        dialogs_.message(NoFileSelectedYet, Buttons::Ok, Icon::Exclamation);
}

void NimbrelDir::ViewFileClick() {
    if (fileSystemBytes(Text1->text()) == NoFileSelected) return dialogs_.warn(NoFileSelectedYet);
    services_.showInEditor(openablePath(browser_.SelectedPath));
}

void NimbrelDir::NotesClick() {
    messages_.MessageDetail = NotesFileName;
    const std::string path = services_.helpFilePath(NotesFileName);
    try {
        TextInput probe(openFiles_, path);
        probe.close();
    } catch (const Failure& f) {
        report(f);
        openFiles_.closeAll();
        return;
    }
    services_.showInEditor(path);
    messages_.MessageDetail.clear();
}

void NimbrelDir::CompileFileClick() {
    // This also turns away the "nothing selected" text, whose 9th character is a space, and P
    // files, which get the same warning.
    if (!namesRawFile(fileSystemBytes(Text1->text()))) return dialogs_.warn(NoFileSelectedYet);
    // The revised P file is named after, and placed beside, the file being compiled: the one
    // selected, even when the file list has moved on since.
    const std::string input = openablePath(browser_.SelectedPath);
    // For "/d/NimbrelLD 03Jul05.txt" the signal carries "NimbrelLP R 03Jul05.txt", while PFileName
    // receives the same name with "/d/" before it.
    const size_t slash = input.find_last_of('/');
    const std::string revised =
        revisedName(slash == std::string::npos ? input : input.substr(slash + 1));
    // These fields are filled before the signal because a directly connected receiver runs inside
    // the emit and reads them there.
    files_.ViewPath = input;
    files_.PFileName = revisedPFilePath(input);
    files_.FileGraphMode = 1;
    emit reviseCompileRequested(revised);
    hide();
}

void NimbrelDir::File1DblClick() {
    BrowserState& b = browser_;
    if (isRawKind(b.InfixFilter)) return dialogs_.warn(NotForPlotting);
    const std::string name = selectedName();
    if (name.empty()) return;
    const std::string clicked = clickedPath(fileListPath_, name);
    // The slot's path goes to the settings file, one path a line.
    if (holdsLineBreak(clicked)) return report(lineBreakInName(joinPath(fileListPath_, name)));
    b.ClickedPath = clicked;
    const int slot = b.HistoryIndex;
    // One check serves three arrays, so HistoryDrive and HistoryName must be at least as long as
    // HistoryPath.
    if (slot < 0 || slot >= static_cast<int>(b.HistoryPath.size()))
        return report(Failure(ErrIndexOutOfRange));
    // The file is proved readable before it replaces the slot's earlier choice.
    messages_.MessageDetail = clicked;
    try {
        TextInput probe(openFiles_, joinPath(fileListPath_, name));
        probe.close();
    } catch (const Failure& f) {
        report(f);
        return;
    }
    messages_.MessageDetail.clear();
    const auto i = static_cast<size_t>(slot);
    // Despite its name, HistoryDrive receives the whole folder path, and DirClick returns to that
    // folder for this slot.
    b.HistoryDrive[i] = Dir1->path();
    b.HistoryPath[i] = clicked;
    b.HistoryName[i] = name;
    hide();
    emit graphFileRequested();
    // Has to come after the signal: Quit_Click resets HistoryIndex, and the receiver works with
    // the slot just filled.
    Quit_Click();
}

// --- The history -----------------------------------------------------------------------------

void NimbrelDir::Combo1Click(const std::string& picked) {
    BrowserState& b = browser_;
    // Moving the drive or the folder can change ComboText before a later step fails, so the old
    // text is kept for the way back.
    const std::string textBefore = b.ComboText;
    messages_.MessageDetail = picked;
    try {
        setDrive(b.CurrentDrive);
        setDirPath(picked);
        b.CurrentDirPath = picked;
        dirshow();
        messages_.MessageDetail.clear();
    } catch (const Failure& f) {
        // A folder that is gone: reported, and the box shows where the browser still is.
        report(f);
        b.ComboText = textBefore;
        showComboText();
    }
}

void NimbrelDir::DirClick() {
    BrowserState& b = browser_;
    // Checks the index on each use. A bad one throws inside the running step, and the loop below
    // then reports it and hides the window.
    auto slot = [&b]() -> size_t {
        if (b.HistoryIndex < 0 || b.HistoryIndex >= static_cast<int>(b.HistoryDrive.size()))
            throw Failure(ErrIndexOutOfRange);
        return static_cast<size_t>(b.HistoryIndex);
    };
    // Each step returns false when the click ends there.
    const std::function<bool()> steps[] = {
        [&] {
            b.FilePattern = AllTextFiles;
            return true;
        },
        [&] {
            // True on the first opening and after the close box has reset the window. Entries
            // start at 1, so ComboCount is the index of the last one.
            if (Combo1->count() == 0) {
                b.ComboList.clear();
                for (int i = 1; i <= b.ComboCount && i <= MaxHistoryPaths; ++i)
                    addComboItem(b, b.ComboPaths[static_cast<size_t>(i)]);
                showComboList();
                b.ComboText = b.StartFolder;
                showComboText();
            }
            return true;
        },
        [&] {
            // A slot never used gets the current drive, because setDirPath ignores an empty path.
            if (b.HistoryDrive[slot()].empty()) b.HistoryDrive[slot()] = b.CurrentDrive;
            return true;
        },
        [&] {
            messages_.MessageDetail = b.HistoryDrive[slot()];
            return true;
        },
        [&] {
            showCentred();
            return true;
        },
        [&] { return b.LastHistoryIndex != b.HistoryIndex; },
        [&] {
            if (!sameTextIgnoringCase(b.CurrentDrive, b.HistoryDrive[slot()]))
                setDirPath(b.HistoryDrive[slot()]);
            return true;
        },
        [&] {
            dirshow();
            return true;
        },
        [&] {
            // Noted only after the folder has been shown. Opening the same slot again then stops
            // at the index comparison above and leaves the folder and file list alone, while a
            // cancelled opening is tried in full next time.
            b.LastHistoryIndex = b.HistoryIndex;
            b.SelectedPath = b.HistoryPath[slot()];
            return true;
        },
    };
    // The step number advances only after success, so Retry repeats just the failed step and the
    // finished ones are not run twice.
    for (size_t step = 0; step < std::size(steps);) {
        try {
            if (!steps[step]()) break;
            ++step;
        } catch (const Failure& f) {
            if (!driveNotReady(f.number())) {
                report(f);
                hide();
                return;
            }
            messages_.MessageText = DriveNotReadyFor + messages_.MessageDetail;
            if (dialogs_.message(messages_.MessageText, Buttons::RetryCancel, Icon::Exclamation,
                                 AppTitle, Answer::Retry) == Answer::Retry)
                continue;
            // Cancel replaces the slot's folder with the current drive, so the next opening does
            // not run into the same unavailable folder.
            b.HistoryDrive[static_cast<size_t>(b.HistoryIndex)] = b.CurrentDrive;
            messages_.MessageDetail = b.CurrentDrive;
            return;
        }
    }
    messages_.MessageDetail.clear();
}

void NimbrelDir::Quit_Click() {
    BrowserState& b = browser_;
    // Comes before storeHistory, so that what it changes in the history can still reach the file.
    rememberFolder(b, Dir1->path(), false);
    const std::string kept = b.ComboText;
    messages_.MessageDetail = HistoryFileName;
    try {
        storeHistory(b, openFiles_);
        messages_.MessageDetail.clear();
    } catch (const Failure& f) {
        // The older history file stays whole; the browser is left all the same.
        report(f);
    }
    // Needed after a failed write as well, since storeHistory has already rebuilt ComboList by the
    // time it writes.
    showComboList();
    b.ComboText = kept;
    showComboText();
    services_.saveSettings();
    hide();
    // Falls back to the last slot whose opening was completed: if slot 3 was cancelled after slot
    // 1 had been shown, the index returns to 1.
    b.HistoryIndex = b.LastHistoryIndex;
}

}  // namespace nimbrel
