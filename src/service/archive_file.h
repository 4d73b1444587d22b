#pragma once
// The archive's file as every file the program writes is checked: a plain file or none (never a
// device, a FIFO or a folder, so nothing is made beside them), in a folder that exists, however
// its links lead; and the live recorder's hold on it, so that one recorder at a time writes an
// archive (two would share their interval times and each drop the other's rows).
#include <string>

namespace nimbrel {

// Where `path` leads through its symbolic links (itself when it is none). Throws ArchiveError
// for a chain of links that does not end.
std::string archiveTarget(const std::string& path);

// Throws ArchiveError naming `path` when it cannot be an archive file: a folder, a device, a
// FIFO or a socket (ArchiveError::Kind::Unusable, with the sentence every other file gets); no
// file when `forWriting` is false; for writing, a folder that does not exist or cannot be
// written (ArchiveError::Kind::Failed: that may change).
void checkArchivePath(const std::string& path, bool forWriting);

// The recorder's hold: an flock on the file "<archive>-recorder" beside the archive (where its
// links lead), which holds the recorder's process id. The file goes when the hold is given up.
class ArchiveWriterLock {
  public:
    ArchiveWriterLock() = default;
    ~ArchiveWriterLock() { release(); }
    ArchiveWriterLock(const ArchiveWriterLock&) = delete;
    ArchiveWriterLock& operator=(const ArchiveWriterLock&) = delete;

    // Takes the hold on the archive at `path`. False when another process holds it, with
    // holder() its process id (0 when it cannot be known); throws ArchiveError (Kind::Failed)
    // naming the archive when the lock file cannot be made.
    bool take(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }
    long holder() const { return holder_; }

  private:
    int fd_ = -1;
    long holder_ = 0;
    std::string file_;
};

// "<path> is in use by another program (process 1234)": the sentence for an archive another
// recorder holds, as for a held serial device.
std::string heldArchiveText(const std::string& path, long holder);

}  // namespace nimbrel
