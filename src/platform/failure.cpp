#include "platform/failure.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace nimbrel {

Failure::Failure(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

Failure::Failure(int number) : Failure(number, errorDescription(number)) {}

std::string errorDescription(int number) {
    switch (number) {
    case ErrOverflow:
        return "Overflow";
    case ErrIndexOutOfRange:
        return "Subscript out of range";
    case ErrDivisionByZero:
        return "Division by zero";
    case ErrTypeMismatch:
        return "Type mismatch";
    case ErrBadFileNumber:
        return "Bad file name or number";
    case ErrFileNotFound:
        return "File not found";
    case ErrBadFileMode:
        return "Bad file mode";
    case ErrDeviceIo:
        return "Device I/O error";
    case ErrFileExists:
        return "File already exists";
    case ErrDiskFull:
        return "Disk full";
    case ErrPastEndOfFile:
        return "Input past end of file";
    case ErrTooManyFiles:
        return "Too many files";
    case ErrDeviceUnavailable:
        return "Device unavailable";
    case ErrPermissionDenied:
        return "Permission denied";
    case ErrDiskNotReady:
        return "Disk not ready";
    case ErrPathFileAccess:
        return "Path/File access error";
    case ErrPathNotFound:
        return "Path not found";
    default:
        return "Application-defined or object-defined error";
    }
}

int errorNumberFromErrno(int err) {
    switch (err) {
    case ENOENT:
        return ErrFileNotFound;
    case ENOTDIR:
        return ErrPathNotFound;
    case EACCES:
    case EPERM:
        return ErrPermissionDenied;
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case EBUSY:
        return ErrPathFileAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrDiskFull;
    case EIO:
        return ErrDeviceIo;
    case ENXIO:
    case ENODEV:
        return ErrDeviceUnavailable;
    case ENOMEDIUM:
        return ErrDiskNotReady;
    case EMFILE:
    case ENFILE:
        return ErrTooManyFiles;
    case EBADF:
        return ErrBadFileNumber;
    case ENAMETOOLONG:
    case ELOOP:
        return ErrPathNotFound;
    default:
        return ErrPathFileAccess;
    }
}

Failure failureFromErrno(int err, const std::string& path) {
    Failure f(errorNumberFromErrno(err));
    f.onFile(path);
    if (err == EISDIR && !path.empty()) f.withHint(path + " is a folder, not a file");
    if (err == EROFS && !path.empty()) f.withHint(path + " is on a read-only file system");
    return f;
}

Failure folderInTheWay(const std::string& path) {
    return Failure(ErrPathFileAccess).onFile(path).withHint(path + " is a folder, not a file");
}

Failure notAPlainFile(const std::string& path, unsigned mode) {
    const char* what = S_ISFIFO(mode)                   ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "not a plain file";
    std::string hint = path + " is " + what;
    if (std::string_view(what) != "not a plain file") hint += ", not a plain file";
    return Failure(ErrPathFileAccess).onFile(path).withHint(hint);
}

Failure linkInTheWay(const std::string& path) {
    return Failure(ErrPathFileAccess)
        .onFile(path)
        .withHint(path + " is a symbolic link; the program does not write through it");
}

}  // namespace nimbrel
