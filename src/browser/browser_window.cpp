#include "browser/browser_window.h"

#include "platform/shown_text_ui.h"
#include "platform/twips_ui.h"
#include "platform/wrapping_button_ui.h"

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

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <cmath>
#include <functional>

namespace nimbrel {

namespace {
QString fromLocal(const std::string& s) {
    return shownText(s);
}
std::string toLocal(const QString& s) {
    return fileSystemBytes(s);
}

const QColor Cyan(0, 255, 255), Yellow(255, 255, 0), Green(0, 255, 0);

// The frames drawn around the infix options (Shape3) and the two help labels (Shape1).
const QRect Shape3 = twipRect(2715, 1200, 615, 1575);
const QRect Shape1 = twipRect(120, 5010, 3135, 930);

const char* const HistoryTip = "Click on the Notes button for details";

// Option1(i): caption, top (twips) and tooltip. The buttons stand in the frame in the order
// ED, EP, LD, LP from the top.
struct InfixOption {
    const char* caption;
    double top;
    const char* tip;
};
constexpr InfixOption InfixOptions[4] = {
    {"ED", 1560, "Prefixes file name search with NimbrelP"},
    {"LP", 2280, "Prefixes file name search with NimbrelD"},
    {"EP", 1800, "Prefixes file name search with NimbrelP"},
    {"LD", 2040, "Prefixes file name search with NimbrelD"},
};
constexpr int InfixAtStart = 1;  // LP

bool driveNotReady(int number) {
    return number == ErrDeviceUnavailable || number == ErrDiskNotReady || number == ErrPathNotFound;
}

}  // namespace

// --- FolderList ------------------------------------------------------------------------------

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit folderChosen(folderAt(row(item))); });
}

bool FolderList::setPath(const std::string& wanted) {
    const std::string folder = existingPathIgnoringCase(wanted);
    QFileInfo info(fromLocal(folder));
    if (folder.empty() || !info.isDir()) throw Failure(ErrPathNotFound);
    QDir dir(info.absoluteFilePath());
    if (!dir.isReadable()) throw Failure(ErrPathNotFound);
    if (folder == path_) return false;
    path_ = folder;
    clear();
    QStringList names, paths;
    for (QDir up = dir;;) {
        names.prepend(up.isRoot() ? up.absolutePath() : up.dirName());
        paths.prepend(up.absolutePath());
        if (up.isRoot() || !up.cdUp()) break;
    }
    auto add = [this](const QString& text, const QString& path) {
        auto* item = new QListWidgetItem(text, this);
        item->setData(Qt::UserRole, path);
    };
    for (int i = 0; i < names.size(); ++i)
        add(QString(i * 2, QChar(' ')) + names[i], paths[i]);
    const QString indent(names.size() * 2, QChar(' '));
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        add(indent + sub, dir.absoluteFilePath(sub));
    setCurrentRow(static_cast<int>(names.size()) - 1);
    return true;
}

std::string FolderList::folderAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? toLocal(it->data(Qt::UserRole).toString()) : path_;
}

// --- DriveList -------------------------------------------------------------------------------

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    addItem(QString::fromLatin1(DefaultDriveRoot));
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        QString root = QDir::toNativeSeparators(v.rootPath());
        if (findText(root) < 0) addItem(root);
    }
    setCurrentIndex(0);
}

std::string DriveList::drive() const {
    return toLocal(currentText());
}

bool DriveList::setDrive(const std::string& drive) {
    int at = -1;
    for (int i = 0; i < count() && at < 0; ++i)
        if (sameTextIgnoringCase(toLocal(itemText(i)), drive)) at = i;
    if (at < 0) throw Failure(ErrDeviceUnavailable);
    if (at == currentIndex()) return false;
    setCurrentIndex(at);
    return true;
}

// --- DoubleClickBox --------------------------------------------------------------------------

void DoubleClickBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

// --- NimbrelDir: building --------------------------------------------------------------------

NimbrelDir::NimbrelDir(BrowserState& browser, MessageState& messages, FileNames& files,
                       FileTable& openFiles, Dialogs& dialogs, WindowServices& services,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      browser_(browser), messages_(messages), files_(files), openFiles_(openFiles),
      dialogs_(dialogs), services_(services) {
    build();
}

NimbrelDir::~NimbrelDir() = default;

void NimbrelDir::build() {
    setObjectName("NimbrelDir");
    setWindowTitle(DirCaption);
    setFixedSize(px(5895), px(6135));
    QFont font = this->font();
    font.setPixelSize(11);  // the small dialog font the twip layout is drawn for
    setFont(font);

    auto label = [this](const char* name, const char* text, QRect where, const char* tip) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(where);
        if (tip) l->setToolTip(tip);
        return l;
    };
    auto button = [this](const char* name, const char* text, QRect where, const QColor& colour,
                         const char* tip) {
        auto* b = new WrappingButton(QString::fromLatin1(text), this);
        b->setObjectName(name);
        b->setGeometry(where);
        b->setToolTip(tip);
        b->setStyleSheet(flatButtonStyle(colour));
        return b;
    };

    Label14 = label("Label14", "History:", twipRect(120, 120, 615, 255), HistoryTip);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName("Combo1");
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);  // its list is the sorted history
    Combo1->setGeometry(twipRect(720, 120, 5055, 315));

    PrefixLabel =
        label("PrefixLabel", "Prefixed Nimbrel + Infix letter", twipRect(120, 495, 1280, 430),
              "Search filter is prefixed by this sequence");
    PrefixLabel->setWordWrap(true);

    FilterBox = new QCheckBox("Filter On/Off", this);
    FilterBox->setObjectName("FilterBox");
    FilterBox->setLayoutDirection(Qt::RightToLeft);  // the box on the right
    FilterBox->setGeometry(twipRect(1680, 480, 1215, 255));
    FilterBox->setToolTip("Turns your prefix sequence on/off");

    Text2 = new QLineEdit(this);
    Text2->setObjectName("Text2");
    Text2->setGeometry(twipRect(3000, 480, 1695, 285));
    Text2->setToolTip("Enter you prefix sequence here");

    RefreshA = button("RefreshA", "Refresh", twipRect(4800, 460, 975, 300), Cyan,
                      "Refreshes files list display");

    Drive1 = new DriveList(this);
    Drive1->setObjectName("Drive1");
    Drive1->setGeometry(twipRect(1440, 840, 975, 315));

    Notes = button("Notes", "NOTES", twipRect(2520, 840, 735, 255), Cyan,
                   "Detailed notes about this screen");

    Defaultharddrive = label("Defaultharddrive", "", twipRect(120, 960, 1215, 255), nullptr);

    Dir1 = new FolderList(this);
    Dir1->setObjectName("Dir1");
    Dir1->setGeometry(twipRect(120, 1200, 2535, 3240));

    File1 = new QListWidget(this);
    File1->setObjectName("File1");
    File1->setGeometry(twipRect(3360, 840, 2415, 5160));

    Label1 = label("Label1", "INFIX", twipRect(2760, 1320, 495, 195), nullptr);
    for (int i = 0; i < 4; ++i) {
        const InfixOption& o = InfixOptions[i];
        auto* b = new QRadioButton(o.caption, this);
        b->setObjectName(QString("Option1_%1").arg(i));
        b->setToolTip(o.tip);
        b->setGeometry(twipRect(2760, o.top, 555, 255));
        connect(b, &QRadioButton::clicked, this, [this, i] { Option1Click(i); });
        Option1[static_cast<size_t>(i)] = b;
    }

    ViewFile =
        button("ViewFile", " VIEW FILE", twipRect(2700, 2860, 660, 495), Cyan, "View file as text");
    CompileFile = button("CompileFile", "Revise D File", twipRect(2700, 3400, 660, 495), Yellow,
                         "Recompile amended NimbrelD file to NimbrelP R file");
    Quit = button("Quit", "EXIT", twipRect(2700, 3960, 660, 495), Green, "Return to main screen");

    Text1 = new DoubleClickBox(this);
    Text1->setObjectName("Text1");
    Text1->setReadOnly(true);
    Text1->setGeometry(twipRect(120, 4560, 3135, 285));
    Text1->setToolTip("Double-click to show full path name");

    Label12 = label("Label12", "Click on file name to view details", twipRect(120, 5085, 3135, 195),
                    HistoryTip);
    Label12->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label13 = label("Label13",
                    "Double-click on file name to select and exit. Clicking on Exit or Windows' X "
                    "button closes screen without selection",
                    twipRect(240, 5280, 2895, 615), nullptr);
    Label13->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label13->setWordWrap(true);
    // The longer captions in a smaller letter, so that they fit their boxes.
    QFont small = font;
    small.setPixelSize(9);
    for (QWidget* w : {static_cast<QWidget*>(PrefixLabel), static_cast<QWidget*>(FilterBox),
                       static_cast<QWidget*>(Label13)})
        w->setFont(small);

    resetToDesignState();

    connect(Dir1, &FolderList::folderChosen, this, &NimbrelDir::chooseFolder);
    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1Change(); });
    connect(File1, &QListWidget::itemClicked, this, [this] { File1Click(); });
    connect(File1, &QListWidget::itemDoubleClicked, this, [this] { File1DblClick(); });
    connect(Text1, &DoubleClickBox::doubleClicked, this, &NimbrelDir::Text1DblClick);
    connect(FilterBox, &QCheckBox::clicked, this, [this] { dirshow(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { dirshow(); });
    connect(RefreshA, &QPushButton::clicked, this, [this] { dirshow(); });
    connect(ViewFile, &QPushButton::clicked, this, [this] { ViewFileClick(); });
    connect(Notes, &QPushButton::clicked, this, [this] { NotesClick(); });
    connect(CompileFile, &QPushButton::clicked, this, [this] { CompileFileClick(); });
    connect(Quit, &QPushButton::clicked, this, [this] { Quit_Click(); });
    connect(Combo1, &QComboBox::activated, this,
            [this](int index) { Combo1Click(toLocal(Combo1->itemText(index))); });
    // What the user types into the history box is its text, as the settings file stores it.
    connect(Combo1->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { browser_.ComboText = toLocal(text); });
}

void NimbrelDir::resetToDesignState() {
    // Nothing here runs an event handler: the window is only being put back as it was built.
    const QSignalBlocker blockDrive(Drive1), blockText2(Text2), blockCombo(Combo1);
    // The option shown is the kind the file list uses, which outlives the window.
    int shown = InfixAtStart;
    for (int i = 0; i < 4; ++i)
        if (browser_.InfixFilter == std::string(InfixOptions[i].caption) + " ") shown = i;
    Option1[static_cast<size_t>(shown)]->setChecked(true);
    FilterBox->setChecked(false);
    Text2->clear();
    Text1->setText(NoFileSelected);
    selectedFile_.clear();
    Combo1->clear();
    Combo1->setEditText(QString());
    browser_.ComboList.clear();
    browser_.ComboText.clear();
    Defaultharddrive->setText(QString(HardDriveCaption) + QString(DefaultDriveRoot).left(1));
    Drive1->setCurrentIndex(0);
    // The folder list starts in the program's folder.
    try {
        Dir1->setPath(toLocal(QDir::currentPath()));
    } catch (const Failure&) {
        Dir1->setPath(DefaultDriveRoot);
    }
    fileListPath_ = Dir1->path();
    filePattern_ = nimbrel::fileListPattern(browser_, false, "");
    try {
        refreshFileList();
    } catch (const Failure&) {
        File1->clear();  // a program folder that cannot be listed shows no files
    }
}

void NimbrelDir::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(Shape3);
    painter.drawRect(Shape1);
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

void NimbrelDir::report(const Failure& failure) {
    services_.reportFailure(failure);
}

// --- What start-up sets ----------------------------------------------------------------------

void NimbrelDir::selectInfixOption(int index) {
    Option1.at(static_cast<size_t>(index))->setChecked(true);
}

void NimbrelDir::showComboText() {
    Combo1->setEditText(fromLocal(browser_.ComboText));
    Combo1->lineEdit()->setCursorPosition(0);  // a long path from its start
}

void NimbrelDir::showComboList() {
    const QSignalBlocker block(Combo1);
    const QString text = Combo1->currentText();
    Combo1->clear();
    for (const std::string& path : browser_.ComboList)
        Combo1->addItem(fromLocal(path));
    Combo1->setEditText(text);
}

void NimbrelDir::setDirPath(const std::string& path) {
    if (path.empty()) return;
    if (holdsLineBreak(path)) throw lineBreakInName(path);
    if (!Dir1->setPath(path)) return;
    Dir1Change(browser_, messages_, Dir1->path(), [this](const std::string& folder) {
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
    const std::vector<std::string> names = listFiles(fileListPath_, filePattern_);
    File1->clear();
    for (const std::string& name : names)
        File1->addItem(fromLocal(name));
}

std::string NimbrelDir::selectedName() const {
    const QListWidgetItem* item = File1->currentItem();
    return item ? toLocal(item->text()) : std::string();
}

std::string NimbrelDir::openablePath(const std::string& shownPath) const {
    if (!selectedFile_.empty() && upperCase(selectedFile_) == shownPath) return selectedFile_;
    return existingPathIgnoringCase(shownPath);
}

void NimbrelDir::dirshow() {
    BrowserState& b = browser_;
    try {
        Defaultharddrive->setText(fromLocal(HardDriveCaption + b.CurrentDrive.substr(0, 2)));
        if (onDrive(Dir1->path(), b.CurrentDrive)) {
            b.ComboText = Dir1->path();
            showComboText();
        }
        filePattern_ = nimbrel::fileListPattern(b, FilterBox->isChecked(), toLocal(Text2->text()));
        refreshFileList();
    } catch (const Failure& f) {
        report(f);
    }
}

void NimbrelDir::Option1Click(int index) {
    browser_.InfixFilter = std::string(InfixOptions[index].caption) + " ";
    dirshow();
}

void NimbrelDir::Drive1Change() {
    BrowserState& b = browser_;
    messages_.MessageDetail = DriveChangeDetail;
    try {
        const std::string drive = Drive1->drive();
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
        const QSignalBlocker block(Drive1);
        try {
            Drive1->setDrive(b.CurrentDrive);
        } catch (const Failure&) {
            Drive1->setCurrentIndex(0);  // the default drive root is always listed first
        }
    }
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
    const std::string stored = joinPath(fileListPath_, name);
    browser_.ClickedPath = clicked;
    messages_.MessageDetail = clicked;
    try {
        TextInput probe(openFiles_, stored);
        probe.close();
    } catch (const Failure& f) {
        report(f);
        return;
    }
    messages_.MessageDetail.clear();
    Text1->setText(fromLocal(name));
    browser_.SelectedPath = clicked;
    selectedFile_ = stored;
}

void NimbrelDir::Text1DblClick() {
    dialogs_.beep();
    if (toLocal(Text1->text()) != NoFileSelected)
        dialogs_.message(FullPathPrefix + browser_.SelectedPath, Buttons::Ok, Icon::Information);
    else
        dialogs_.message(NoFileSelectedYet, Buttons::Ok, Icon::Exclamation);
}

void NimbrelDir::ViewFileClick() {
    if (toLocal(Text1->text()) == NoFileSelected) return dialogs_.warn(NoFileSelectedYet);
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
    if (!namesRawFile(toLocal(Text1->text()))) return dialogs_.warn(NoFileSelectedYet);
    // The revised P file is named after, and placed beside, the file being compiled: the one
    // selected, even when the file list has moved on since.
    const std::string input = openablePath(browser_.SelectedPath);
    const size_t slash = input.find_last_of('/');
    const std::string revised =
        revisedName(slash == std::string::npos ? input : input.substr(slash + 1));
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
    b.HistoryDrive[i] = Dir1->path();
    b.HistoryPath[i] = clicked;
    b.HistoryName[i] = name;
    hide();
    emit graphFileRequested();
    Quit_Click();
}

// --- The history -----------------------------------------------------------------------------

void NimbrelDir::Combo1Click(const std::string& picked) {
    BrowserState& b = browser_;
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
            b.LastHistoryIndex = b.HistoryIndex;
            b.SelectedPath = b.HistoryPath[slot()];
            return true;
        },
    };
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
            b.HistoryDrive[static_cast<size_t>(b.HistoryIndex)] = b.CurrentDrive;
            messages_.MessageDetail = b.CurrentDrive;
            return;
        }
    }
    messages_.MessageDetail.clear();
}

void NimbrelDir::Quit_Click() {
    BrowserState& b = browser_;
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
    showComboList();
    b.ComboText = kept;
    showComboText();
    services_.saveSettings();
    hide();
    b.HistoryIndex = b.LastHistoryIndex;
}

}  // namespace nimbrel
