// The directory window's folder list, drive list and double-click box.
#include "browser/browser_window.h"

#include "platform/shown_text_ui.h"

#include "browser/browser_logic.h"
#include "browser/file_list.h"
#include "platform/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace nimbrel {

// --- FolderList ------------------------------------------------------------------------------

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit folderChosen(folderAt(row(item))); });
}

bool FolderList::setPath(const std::string& wanted) {
    const std::string folder = existingPathIgnoringCase(wanted);
    QFileInfo info(shownText(folder));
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
    return it ? fileSystemBytes(it->data(Qt::UserRole).toString()) : path_;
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
    return fileSystemBytes(currentText());
}

bool DriveList::setDrive(const std::string& drive) {
    int at = -1;
    for (int i = 0; i < count() && at < 0; ++i)
        if (sameTextIgnoringCase(fileSystemBytes(itemText(i)), drive)) at = i;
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

}  // namespace nimbrel
