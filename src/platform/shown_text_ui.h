#pragma once
// Byte strings of the program shown in its windows, and typed texts taken back. File and folder
// names are bytes in the file system's encoding (UTF-8 on Linux), the same one the browser's
// lists use; the program's own texts are ASCII, so one decoding serves every text shown.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace nimbrel {

inline QString shownText(const std::string& bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

inline std::string fileSystemBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

}  // namespace nimbrel
