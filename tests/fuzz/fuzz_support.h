#pragma once
// What the fuzz targets share: a scratch folder of their own, removed with everything in it
// when the run ends, and quiet stand-ins for the platform.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/port_io.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace nimbrel::fuzz {

// Where the scratch folders go: TMPDIR when set, else memory (/dev/shm) where there is one, so
// that the files of a run cost no disk writes, else the system's temporary folder.
inline std::filesystem::path scratchBase() {
    std::error_code ec;
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// Removes the scratch folders of `name` left by runs that did not end by exit (a crash, a
// time-out or a kill ends without the exit hook): their process is gone.
inline void removeLeftOvers(const std::string& prefix) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratchBase(), ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(e.path(), ec);
    }
}

// A fresh folder of its own, made on first use and removed, whole, when the process ends
// (libFuzzer ends with exit, so the atexit hook runs); its name carries the process id.
inline const std::string& scratchFolder(const char* name) {
    static std::string dir;
    if (dir.empty()) {
        const std::string prefix = std::string("nimbrel-") + name + "-";
        removeLeftOvers(prefix);
        std::string templ =
            (scratchBase() / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        const char* made = ::mkdtemp(templ.data());
        if (!made) std::abort();
        dir = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::current_path(scratchBase(), ec);
            std::filesystem::remove_all(dir, ec);
        });
    }
    return dir;
}

// The scratch folder as the current folder for one run, so that the program's bare file names
// land there; the folder the fuzzer started in comes back at the end of the run (libFuzzer reads
// its corpus by relative paths between runs).
class InScratchFolder {
  public:
    explicit InScratchFolder(const char* name) {
        static const int started = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        back_ = started;
        if (::chdir(scratchFolder(name).c_str()) != 0) std::abort();
    }
    ~InScratchFolder() {
        if (back_ < 0 || ::fchdir(back_) != 0) std::abort();
    }
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;

  private:
    int back_ = -1;
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

inline std::string_view asText(const std::uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

struct QuietPort : PortIo {
    void Out32(int, int) override {}
    int Inp32(int) override { return 0; }
};

// Answers every box with `answer` (Cancel unless told) and counts them.
struct QuietDialogs : Dialogs {
    void beep() override {}
    Answer message(const std::string&, Buttons, Icon, const std::string&, Answer) override {
        ++boxes;
        return answer;
    }
    Answer answer = Answer::Cancel;
    int boxes = 0;
};

struct NoEditor : EditorLauncher {
    bool start(const std::string&, std::string&) override { return false; }
};

}  // namespace nimbrel::fuzz
