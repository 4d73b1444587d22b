#pragma once
// Headless Chromium for the page tests, through chromedriver: web_browser.py driven with one
// JSON line in and one out (its commands are listed there).
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test {

class Browser {
  public:
    // `zone`: the browser's clock zone (TZ), empty for the test's own.
    bool start(const std::string& zone = {}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script =
            std::string(NIMBREL_SOURCE_DIR) + "/tests/service/web_browser.py";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (zone.empty() || std::strncmp(*e, "TZ=", 3) != 0) env.emplace_back(*e);
        if (!zone.empty()) env.emplace_back("TZ=" + zone);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const bool ok = posix_spawn(&pid_, argv[0], &fa, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        return ok;
    }
    ~Browser() {
        if (pid_ > 0) {
            ask(QJsonObject{{"cmd", "quit"}});
            ::close(to_);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    QJsonObject ask(const QJsonObject& command) {
        const std::string line =
            QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString() + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        std::string answer;
        char c;
        while (::read(from_, &c, 1) == 1 && c != '\n')
            answer += c;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

}  // namespace nimbrel::test
