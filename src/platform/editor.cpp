#include "platform/editor.h"

#include "platform/editor_choice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nimbrel {

namespace {

// Starts `program` with `args` in a session of its own and does not wait for it. Each argument
// reaches the program byte for byte, as the file system spells it: nothing is converted to text
// and back on the way. False, with the reason, when the program cannot be started.
bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   std::string& why) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The grandchild reports a failed exec through the pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only calls that are safe after fork in a program with threads.
        ::close(report[0]);
        ::setsid();
        const pid_t editor = ::fork();
        if (editor == 0) {
            ::execv(argv[0], argv.data());
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        if (editor < 0) {
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        why = std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace

bool DesktopEditor::start(const std::string& path, std::string& why) {
    // Always an absolute path: a name that begins with "-" is never taken for an option.
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec || absolute.empty()) absolute = path;
    const EditorChoice choice = chooseEditors(systemEditorEnvironment(), absolute);
    std::vector<std::string> tried = choice.passedOver;
    for (const EditorCommand& c : choice.candidates) {
        std::string reason;
        if (startDetached(c.program, c.args, reason)) return true;
        tried.push_back(c.program + " (could not be started: " + reason + ")");
    }
    why = "no text editor could be started. Tried: ";
    for (size_t i = 0; i < tried.size(); ++i)
        why += (i ? "; " : "") + tried[i];
    why += ".";
    return false;
}

}  // namespace nimbrel
