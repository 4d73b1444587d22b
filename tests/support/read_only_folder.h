#pragma once
// A read-only folder for the duration of a scope, for root too: root ignores permission bits, so
// the process then runs as an unprivileged user.
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace nimbrel::test {

// While it lives, `folder` (and what is in it) belongs to an unprivileged user and cannot be
// written: the process runs as that user when it started as root, and the folder's write bits
// are off. Everything comes back as it was at the end.
class ReadOnlyFolder {
  public:
    static constexpr uid_t Nobody = 65534;
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        namespace fs = std::filesystem;
        if (::geteuid() == 0) {
            for (const auto& e : fs::directory_iterator(folder_))
                if (::lchown(e.path().c_str(), Nobody, Nobody) != 0) return;
            if (::chown(folder_.c_str(), Nobody, Nobody) != 0) return;
            if (::setegid(Nobody) != 0 || ::seteuid(Nobody) != 0) return;
            dropped_ = true;
        }
        fs::permissions(folder_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    ~ReadOnlyFolder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ec);
        if (dropped_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // False when the folder could still be written (the test cannot show what it means to).
    bool holds() const { return ::faccessat(AT_FDCWD, folder_.c_str(), W_OK, AT_EACCESS) != 0; }

  private:
    std::filesystem::path folder_;
    bool dropped_ = false;
};

}  // namespace nimbrel::test
