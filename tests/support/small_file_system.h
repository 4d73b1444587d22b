#pragma once
// A small file system of its own (a tmpfs) on a new folder for the life of the scope: a disk
// that fills up while other folders have room. Mounting needs root: mounted() says whether it
// worked, so a test can skip without it.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbrel::test {

class SmallFileSystem {
  public:
    SmallFileSystem(std::filesystem::path at, std::size_t bytes) : path_(std::move(at)) {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                           options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

    // Fills what is left with one file, to the last byte it takes.
    void fill() {
        std::FILE* f = std::fopen((path_ / ".filler").c_str(), "wb");
        if (!f) return;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite(block.data(), 1, 1, f) == 1) {
        }
        std::fclose(f);
    }
    // Room again: the filler goes.
    void makeRoom() {
        std::error_code ec;
        std::filesystem::remove(path_ / ".filler", ec);
    }

  private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace nimbrel::test
