#pragma once
// A failure at a file or device boundary: the run-time error number the message window and the
// recovery code test, and a short description. OS errors are mapped to these numbers here only.
#include <stdexcept>
#include <string>

namespace nimbrel {

enum ErrorNumber : int {
    ErrOverflow = 6,
    ErrIndexOutOfRange = 9,
    ErrDivisionByZero = 11,
    ErrTypeMismatch = 13,
    ErrBadFileNumber = 52,
    ErrFileNotFound = 53,
    ErrBadFileMode = 54,
    ErrDeviceIo = 57,
    ErrFileExists = 58,
    ErrDiskFull = 61,
    ErrPastEndOfFile = 62,
    ErrTooManyFiles = 67,
    ErrDeviceUnavailable = 68,
    ErrPermissionDenied = 70,
    ErrDiskNotReady = 71,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
};

class Failure : public std::runtime_error {
  public:
    Failure(int number, std::string description);
    Failure(int number);  // with the standard description of the number
    int number() const { return number_; }
    const std::string& description() const { return description_; }

    // The file whose operation failed, as the program named it; empty when no file was at fault.
    const std::string& path() const { return path_; }
    // A sentence that says what is wrong where the number alone would mislead ("... is a
    // folder, not a file"); empty for the usual failures.
    const std::string& hint() const { return hint_; }
    Failure& onFile(std::string path) {
        path_ = std::move(path);
        return *this;
    }
    Failure& withHint(std::string hint) {
        hint_ = std::move(hint);
        return *this;
    }

  private:
    int number_;
    std::string description_;
    std::string path_;
    std::string hint_;
};

// The standard description of a run-time error number ("File not found" for 53).
std::string errorDescription(int number);

// Maps an errno value to the failure numbers: a protected file is 70, a read-only medium or a
// busy file 75.
int errorNumberFromErrno(int err);
// The failure of an operation on `path` (named in the failure when not empty).
Failure failureFromErrno(int err, const std::string& path = {});
// A file name that is a folder where a file is wanted, and one that is a symbolic link where the
// program creates or replaces a file of its own: 75, with a hint that says so.
Failure folderInTheWay(const std::string& path);
Failure linkInTheWay(const std::string& path);
// Something other than a plain file (a FIFO, a device, a socket) where the program reads or
// writes a file of its own: 75, with a hint that says what it is. `mode` is its st_mode.
Failure notAPlainFile(const std::string& path, unsigned mode);

}  // namespace nimbrel
