#include "platform/editor_choice.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace nimbrel {

const std::vector<std::string> KnownEditors = {"gnome-text-editor", "gedit",   "kwrite", "kate",
                                               "mousepad",          "pluma",   "xed",    "geany",
                                               "featherpad",        "leafpad", "xedit"};

namespace {

// Editors that run inside a terminal: started from a desktop program they have no window.
const char* const TerminalEditors[] = {
    "vi",     "vim", "vim.basic", "vim.tiny", "nvim", "view",  "nvi",    "elvis",          "nano",
    "pico",   "ed",  "ex",        "red",      "joe",  "jed",   "jstar",  "micro",          "ne",
    "mcedit", "mg",  "zile",      "kak",      "hx",   "helix", "editor", "sensible-editor"};

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> blankSeparated(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool hasOwnWindow(const std::vector<std::string>& words) {
    const std::string name = baseName(words[0]);
    if (std::find(std::begin(TerminalEditors), std::end(TerminalEditors), name) !=
        std::end(TerminalEditors))
        return false;
    if (name.rfind("emacs", 0) == 0)  // emacs opens a window unless told not to
        for (const std::string& w : words)
            if (w == "-nw" || w == "-t" || w == "--no-window-system" || w == "--tty") return false;
    return true;
}

// The user's editor variable: a program and its options, split at blanks (no shell).
std::optional<EditorCommand> fromVariable(const EditorEnvironment& env, const char* variable,
                                          const std::string& value, const std::string& path,
                                          std::vector<std::string>& passedOver) {
    const std::vector<std::string> words = blankSeparated(value);
    if (words.empty()) return std::nullopt;
    const std::string said = std::string(variable) + "=" + value;
    if (!hasOwnWindow(words)) {
        passedOver.push_back(said + " (it runs in a terminal, without a window of its own)");
        return std::nullopt;
    }
    const std::string program = env.findExecutable(words[0]);
    if (program.empty()) {
        passedOver.push_back(said + " (not found)");
        return std::nullopt;
    }
    EditorCommand c{program, {words.begin() + 1, words.end()}, variable};
    c.args.push_back(path);
    return c;
}

// Reads `key` of `group` in an ini-style file ("" when absent).
std::string iniValue(const std::string& file, const std::string& group, const std::string& key) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";  // never a FIFO
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current = line;
            continue;
        }
        if (current != "[" + group + "]") continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ')
            k.pop_back();
        if (k != key) continue;
        std::string v = line.substr(eq + 1);
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    return "";
}

std::vector<std::string> semicolonList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(value);
    while (std::getline(in, item, ';'))
        if (!item.empty()) items.push_back(item);
    return items;
}

std::optional<EditorCommand> fromDesktopDefault(const EditorEnvironment& env,
                                                const std::string& path,
                                                std::vector<std::string>& passedOver) {
    std::vector<std::string> ids;
    for (const std::string& folder : env.mimeappsFolders)
        for (const char* list : {"mimeapps.list", "defaults.list"})
            for (const std::string& id :
                 semicolonList(iniValue(folder + "/" + list, "Default Applications", "text/plain")))
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    if (ids.empty()) {
        passedOver.push_back("the desktop default for plain text (none is set)");
        return std::nullopt;
    }
    for (const std::string& id : ids) {
        std::string entry;
        for (const std::string& folder : env.dataFolders) {
            const std::string candidate = folder + "/applications/" + id;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                std::ifstream(candidate).good()) {
                entry = candidate;
                break;
            }
        }
        const std::string said = "the desktop default " + id;
        if (entry.empty()) {
            passedOver.push_back(said + " (not installed)");
            continue;
        }
        if (iniValue(entry, "Desktop Entry", "Terminal") == "true") {
            passedOver.push_back(said + " (it runs in a terminal, without a window of its own)");
            continue;
        }
        auto words = desktopExecWords(iniValue(entry, "Desktop Entry", "Exec"), path);
        const std::string program = words && !words->empty() ? env.findExecutable((*words)[0]) : "";
        if (program.empty()) {
            passedOver.push_back(said + " (its program was not found)");
            continue;
        }
        return EditorCommand{program, {words->begin() + 1, words->end()}, "the desktop default"};
    }
    return std::nullopt;
}

std::string findOnPath(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(in, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> colonList(const char* value, const char* fallback) {
    std::vector<std::string> items;
    std::istringstream in(value && *value ? value : fallback);
    for (std::string item; std::getline(in, item, ':');)
        if (!item.empty()) items.push_back(item);
    return items;
}

}  // namespace

std::optional<std::vector<std::string>> desktopExecWords(const std::string& exec,
                                                         const std::string& path) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false, tookFile = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord && !word.empty()) words.push_back(word);  // a dropped code leaves none
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                word += '%';
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                if (!tookFile) word += path;  // one file only
                tookFile = true;
            }  // other field codes (icon, name, location) are dropped
        } else {
            word += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord && !word.empty()) words.push_back(word);
    if (words.empty()) return std::nullopt;
    if (!tookFile) words.push_back(path);
    return words;
}

EditorChoice chooseEditors(const EditorEnvironment& env, const std::string& path) {
    EditorChoice choice;
    for (const auto& [variable, value] :
         {std::pair{"VISUAL", env.visual}, std::pair{"EDITOR", env.editor}})
        if (auto c = fromVariable(env, variable, value, path, choice.passedOver))
            choice.candidates.push_back(*c);
    if (auto c = fromDesktopDefault(env, path, choice.passedOver)) choice.candidates.push_back(*c);
    std::vector<std::string> missing;
    for (const std::string& name : KnownEditors) {
        const std::string program = env.findExecutable(name);
        if (program.empty())
            missing.push_back(name);
        else
            choice.candidates.push_back({program, {path}, name});
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& n : missing)
            names += (names.empty() ? "" : ", ") + n;
        choice.passedOver.push_back(names + " (not installed)");
    }
    return choice;
}

EditorEnvironment systemEditorEnvironment() {
    EditorEnvironment env;
    auto variable = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    env.visual = variable("VISUAL");
    env.editor = variable("EDITOR");
    env.findExecutable = findOnPath;
    const std::string home = variable("HOME");
    const std::string configHome =
        variable("XDG_CONFIG_HOME").empty() ? home + "/.config" : variable("XDG_CONFIG_HOME");
    const std::string dataHome =
        variable("XDG_DATA_HOME").empty() ? home + "/.local/share" : variable("XDG_DATA_HOME");
    std::vector<std::string> dataDirs{dataHome};
    for (const std::string& d :
         colonList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        dataDirs.push_back(d);
    env.mimeappsFolders.push_back(configHome);
    for (const std::string& d : colonList(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"))
        env.mimeappsFolders.push_back(d);
    for (const std::string& d : dataDirs)
        env.mimeappsFolders.push_back(d + "/applications");
    env.dataFolders = dataDirs;
    return env;
}

}  // namespace nimbrel
