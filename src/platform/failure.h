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

  private:
    int number_;
    std::string description_;
};

// The standard description of a run-time error number ("File not found" for 53).
std::string errorDescription(int number);

// Maps an errno value to the failure numbers. `forWriting` chooses 75 over 70 where the OS
// cannot tell a read-only medium from a protected file.
int errorNumberFromErrno(int err);
Failure failureFromErrno(int err, const std::string& path = {});

}  // namespace nimbrel
