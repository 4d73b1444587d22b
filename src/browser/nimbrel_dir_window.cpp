/*
 * Builds a directory window from a folder list, a drive list, a history box and four radio
 * buttons, and keeps them in step with a shared BrowserState. A new path goes through setDirPath:
 * the folder list checks and redraws itself, Dir1Change runs, and then the history box is filled
 * again from the state. A click on a radio button writes InfixFilter into that state. Both list
 * classes throw Failure before they change anything and return whether a change took place, so
 * follow-up work runs only after a real one.
 */
#include "browser/nimbrel_dir_window.h"

#include "browser/browser_logic.h"
#include "browser/browser_state.h"
#include "platform/failure.h"
#include "station/shared_state.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QStorageInfo>

#include <cmath>

namespace nimbrel {

namespace {
constexpr double TwipsPerPixel = 15.0;
// Rounds to the nearest pixel: 5895 twips give 393, and 315 give 21.
int px(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel)); }
QRect twipRect(double left, double top, double width, double height) {
    return QRect(px(left), px(top), px(width), px(height));
}
QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string toLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Option1(i): caption, top (twips) and tooltip. The buttons stand in the frame in the order
// ED, EP, LD, LP from the top.
struct InfixOption {
    const char* caption;
    double top;
    const char* tip;
};
// The array index is the i of Option1(i), not the place on screen: index 1 (LP, 2280) stands
// lowest.
constexpr InfixOption InfixOptions[4] = {
    {"ED", 1560, "Prefixes file name search with NimbrelP"},
    {"LP", 2280, "Prefixes file name search with NimbrelD"},
    {"EP", 1800, "Prefixes file name search with NimbrelP"},
    {"LD", 2040, "Prefixes file name search with NimbrelD"},
};
constexpr int InfixAtStart = 1;  // LP
}  // namespace

// --- FolderList ------------------------------------------------------------------------------

bool FolderList::setPath(const std::string& folder) {
    QFileInfo info(fromLocal(folder));
    if (folder.empty() || !info.isDir()) throw Failure(ErrPathNotFound);
    QDir dir(info.absoluteFilePath());
    if (!dir.isReadable()) throw Failure(ErrPathNotFound);
    // The texts are compared as given, so another spelling of the same folder counts as a change.
    // The checks above come first: a current folder that has since vanished still fails.
    if (folder == path_) return false;
    path_ = folder;
    clear();
    QStringList chain;
    // Walks up from the folder and prepends each name, so the chain ends up root first; the root
    // has no dirName, hence its path. /home/u gives "/", "home" and "u", indented by 0, 2 and 4
    // spaces, with the sub-folders at 6 and row 2 selected.
    for (QDir up = dir;; ) {
        chain.prepend(up.isRoot() ? up.absolutePath() : up.dirName());
        if (up.isRoot() || !up.cdUp()) break;
    }
    for (int i = 0; i < chain.size(); ++i)
        addItem(QString(i * 2, QChar(' ')) + chain[i]);
    const QString indent(chain.size() * 2, QChar(' '));
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        addItem(indent + sub);
    setCurrentRow(static_cast<int>(chain.size()) - 1);
    return true;
}

// --- DriveList -------------------------------------------------------------------------------

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    addItem(QString::fromLatin1(DefaultDriveRoot));
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        QString root = QDir::toNativeSeparators(v.rootPath());
        // The default root may also be a mounted volume; it is listed once.
        if (findText(root) < 0) addItem(root);
    }
    setCurrentIndex(0);
}

std::string DriveList::drive() const { return toLocal(currentText()); }

bool DriveList::setDrive(const std::string& drive) {
    int at = -1;
    for (int i = 0; i < count() && at < 0; ++i)
        if (sameTextIgnoringCase(toLocal(itemText(i)), drive)) at = i;
    if (at < 0) throw Failure(ErrDeviceUnavailable);
    if (at == currentIndex()) return false;
    setCurrentIndex(at);
    return true;
}

// --- NimbrelDir ------------------------------------------------------------------------------

NimbrelDir::NimbrelDir(BrowserState& browser, MessageState& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      browser_(browser), messages_(messages) {
    setObjectName("NimbrelDir");
    setWindowTitle(DirCaption);
    setFixedSize(px(5895), px(6135));

    Combo1 = new QComboBox(this);
    Combo1->setObjectName("Combo1");
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);  // its list is the sorted history
    Combo1->setGeometry(twipRect(720, 120, 5055, 315));

    Drive1 = new DriveList(this);
    Drive1->setObjectName("Drive1");
    Drive1->setGeometry(twipRect(1440, 840, 975, 315));

    Dir1 = new FolderList(this);
    Dir1->setObjectName("Dir1");
    Dir1->setGeometry(twipRect(120, 1200, 2535, 3240));
    // The folder list starts in the program's folder.
    try {
        Dir1->setPath(toLocal(QDir::currentPath()));
    } catch (const Failure&) {
        // If this fails too, the Failure leaves the constructor.
        Dir1->setPath(DefaultDriveRoot);
    }
    fileListPath_ = Dir1->path();

    for (int i = 0; i < 4; ++i) {
        const InfixOption& o = InfixOptions[i];
        auto* b = new QRadioButton(o.caption, this);
        b->setObjectName(QString("Option1_%1").arg(i));
        b->setToolTip(o.tip);
        b->setGeometry(twipRect(2760, o.top, 555, 255));
        // clicked is not emitted by setChecked, so the choice at start and selectInfixOption leave
        // InfixFilter alone.
        connect(b, &QRadioButton::clicked, this, [this, i] { Option1Click(i); });
        Option1[static_cast<size_t>(i)] = b;
    }
    Option1[InfixAtStart]->setChecked(true);
}

void NimbrelDir::selectInfixOption(int index) {
    // An index outside 0 to 3 throws std::out_of_range.
    Option1.at(static_cast<size_t>(index))->setChecked(true);
}

void NimbrelDir::Option1Click(int index) {
    browser_.InfixFilter = std::string(InfixOptions[index].caption) + " ";
}

void NimbrelDir::showComboText() { Combo1->setEditText(fromLocal(browser_.ComboText)); }

void NimbrelDir::showComboList() {
    // Clearing and refilling an editable combo box changes its edit text, so the text is kept and
    // put back.
    const QString text = Combo1->currentText();
    Combo1->clear();
    for (const std::string& path : browser_.ComboList) Combo1->addItem(fromLocal(path));
    Combo1->setEditText(text);
}

void NimbrelDir::setDirPath(const std::string& path) {
    if (path.empty()) return;
    if (!Dir1->setPath(path)) return;
    // Dir1Change must run before Combo1 is redrawn from the state; its callback carries the folder
    // into fileListPath_. The text is shown last because showComboList puts the old one back.
    Dir1Change(browser_, messages_, Dir1->path(),
               [this](const std::string& folder) { fileListPath_ = folder; });
    showComboList();
    showComboText();
}

void NimbrelDir::setDrive(const std::string& drive) {
    // The handler may be unset. It runs once the new drive is current, so it can read drive().
    if (Drive1->setDrive(drive) && onDriveChange) onDriveChange();
}

}  // namespace nimbrel
