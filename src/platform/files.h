#pragma once
// Text files as the program uses them: single-byte text, lines written with CR LF and read with
// CR LF or LF. Every file the program opens is listed in one FileTable, so that the program's
// close-all (the settings writer, the message window, the link failure, ...) closes them all.
// Failures are Failure objects with the run-time error numbers.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class OpenFile;

class FileTable {
  public:
    FileTable() = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    ~FileTable();

    // Closes every open file. A file being written under a temporary name is dropped, so it
    // never replaces the file it was meant to replace.
    void closeAll();
    size_t openCount() const { return open_.size(); }

  private:
    friend class OpenFile;
    void add(OpenFile* f) { open_.push_back(f); }
    void remove(OpenFile* f);
    std::vector<OpenFile*> open_;
};

class OpenFile {
  public:
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    virtual ~OpenFile();
    bool isOpen() const { return table_ != nullptr; }
    const std::string& path() const { return path_; }

  protected:
    OpenFile(FileTable& table, std::string path);
    // Closes the OS handle; called once, by close() or by the table's close-all.
    virtual void release() = 0;
    void unregister();
    void requireOpen() const;  // Failure 52 once the file has been closed
    std::string path_;

  private:
    friend class FileTable;
    FileTable* table_;
};

// Reads a text file line by line.
class TextInput : public OpenFile {
  public:
    // Failure 53, 76, 70 ...; 75 for anything but a plain file, opened without waiting on it.
    TextInput(FileTable& table, const std::string& path);
    ~TextInput() override;

    // The next line without its line end; false at the end of the file.
    bool readLine(std::string& line);
    // The same without a copy: `line` stays valid until the next read.
    bool readLine(std::string_view& line);
    // The next line; Failure 62 (input past end of file) at the end.
    std::string nextLine();
    std::uint64_t length() const { return length_; }
    void close();

  private:
    void release() override;
    bool fill();
    int fd_ = -1;
    std::uint64_t length_ = 0;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

// Writes a text file. Atomic: written under a temporary name in the same folder and renamed
// over the target by commit(), so a failure leaves an older file whole. Direct: written in
// place (the live D file, which keeps its lines when the recording is cut off).
//
// The program never writes through a symbolic link it did not expect: a link (or a folder, or
// anything but a plain file) where the file goes is a failure that leaves it and what it points
// to untouched. Temporary files are created exclusively, under names nobody can guess. The one
// exception is AtomicThroughLink (the settings file, which users keep in a dotfiles folder and
// link to): the file the link leads to is replaced, atomically in that file's own folder, and
// the link stays.
class TextOutput : public OpenFile {
  public:
    // Append: written in place after what the file holds (a live D file reopened after a
    // close-all, so the recording never loses its earlier lines).
    enum class Mode { Atomic, AtomicThroughLink, Direct, Append };
    TextOutput(FileTable& table, const std::string& path, Mode mode = Mode::Atomic);
    ~TextOutput() override;

    void writeLine(std::string_view line);  // the line and CR LF
    void write(std::string_view text);
    void flush();
    // Finishes the file: flushes, closes and, for an atomic file, renames it into place.
    // `durable` first forces the data to the disk (the settings file); output that can be made
    // again from its source (a P file from its D file) skips that wait.
    void commit(bool durable = true);

    // The file that commit() replaces: the path, or where its links lead (AtomicThroughLink).
    const std::string& target() const { return target_; }

  private:
    void open();
    bool replacesWhole() const { return mode_ == Mode::Atomic || mode_ == Mode::AtomicThroughLink; }
    void release() override;
    void writeRaw(const char* data, size_t n);
    void flushBuffer();
    Mode mode_;
    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    std::string buf_;
};

// Partial files: an atomic file is written as ".NAME.partial-PID-SUFFIX" beside NAME, PID the
// writer's process id and SUFFIX 16 random hexadecimal digits. A writer killed before its rename
// leaves one behind; the id tells a later start whether anyone still writes it.
struct PartialFile {
    std::string name;  // the file it was to become
    long pid;          // the process that wrote it
};
std::string partialFileName(std::string_view name, long pid, std::string_view suffix);
// What a partial file's name says; nothing for any other name (or an older form without the id).
std::optional<PartialFile> parsePartialFileName(std::string_view file);
// Whether a process of that id runs (another user's counts).
bool processAlive(long pid);
// Removes the partial files in `folder` whose NAME passes `ownName` and whose writer has ended.
// Returns the names removed.
std::vector<std::string> removeStalePartialFiles(const std::string& folder,
                                                 bool (*ownName)(std::string_view));

// Reads a whole file as bytes.
std::string readWholeFile(FileTable& table, const std::string& path);
// Opens a file for reading without waiting on it: anything but a plain file (a FIFO, a device,
// a folder) is a Failure whose hint says what it is. Returns the descriptor (blocking again)
// and sets `length` when given.
int openPlainFileForReading(const std::string& path, std::uint64_t* length = nullptr);
// Whether two names lead to one file, however spelled (a link, a hard link, ./x): false when
// either does not exist.
bool sameFile(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);

}  // namespace nimbrel
