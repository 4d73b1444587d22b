#pragma once
// A text file that grows by whole lines: each line and its CR LF go to the disk in one write,
// so a process killed at any moment leaves only whole lines, and a line the disk cannot take
// is cut back to the end of the line before it. The live D file of a recording is one.
//
// It is not listed in the program's FileTable: the commands that close every open file leave it
// to its owner, which closes it itself.
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

class LineFile {
  public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile();

    // Creates `path` for writing, replacing a file of that name (never following a link).
    // Failure with the run-time number when it cannot.
    void create(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Appends the line and CR LF. On a failure the file is cut back to where it ended before,
    // and the Failure is thrown; the file stays open.
    void writeLine(std::string_view line);
    // Closes the file as it stands.
    void close();
    std::uint64_t size() const { return size_; }

  private:
    int fd_ = -1;
    std::string path_;
    std::uint64_t size_ = 0;  // bytes of whole lines in the file
    std::string buf_;
};

}  // namespace nimbrel
