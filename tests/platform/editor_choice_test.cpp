// The editor choice: the user's VISUAL/EDITOR when it has a window of its own, the desktop
// default for plain text, then the known editors; and what the user is told was passed over.
#include "platform/editor_choice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace nimbrel {
namespace {

class EditorChoiceTest : public ::testing::Test {
  protected:
    EditorChoiceTest() {
        folder = std::filesystem::temp_directory_path() /
                 ("nimbrel-editor-choice-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "config");
        std::filesystem::create_directories(folder / "data/applications");
        env.findExecutable = [this](const std::string& name) {
            return installed.count(name) ? "/usr/bin/" + name : std::string();
        };
        env.mimeappsFolders = {(folder / "config").string()};
        env.dataFolders = {(folder / "data").string()};
    }
    ~EditorChoiceTest() override { std::filesystem::remove_all(folder); }

    void desktopDefault(const std::string& id, const std::string& entry) {
        std::ofstream(folder / "config/mimeapps.list")
            << "[Added Associations]\ntext/plain=other.desktop;\n"
            << "[Default Applications]\ntext/plain=" << id << ";\n";
        std::ofstream(folder / "data/applications" / id) << "[Desktop Entry]\n" << entry;
    }
    std::vector<std::string> origins(const EditorChoice& c) {
        std::vector<std::string> o;
        for (const auto& e : c.candidates)
            o.push_back(e.origin);
        return o;
    }

    std::filesystem::path folder;
    std::set<std::string> installed;
    EditorEnvironment env;
    const std::string file = "NimbrelLD 03Jul05 14-30-59.txt";
};

TEST_F(EditorChoiceTest, UserChoiceWithAWindowComesFirstWithItsOptions) {
    installed = {"code", "gedit"};
    env.visual = "code --new-window";
    const EditorChoice c = chooseEditors(env, file);
    ASSERT_EQ(origins(c), (std::vector<std::string>{"VISUAL", "gedit"}));
    EXPECT_EQ(c.candidates[0].program, "/usr/bin/code");
    EXPECT_EQ(c.candidates[0].args, (std::vector<std::string>{"--new-window", file}));
    EXPECT_EQ(c.candidates[1].args, std::vector<std::string>{file});  // the path whole, one word
}

TEST_F(EditorChoiceTest, TerminalEditorsAndMissingProgramsArePassedOverAndSaidSo) {
    struct Case {
        std::string visual, editor;
        bool usable;
    } cases[] = {{"vim", "", false},           {"/usr/bin/nano", "", false},
                 {"emacs -nw", "", false},     {"", "vi", false},
                 {"nosuchedit", "", false},    {"emacs", "", true},
                 {"", "mousepad --new", true}, {"sensible-editor", "", false}};
    installed = {"vim", "nano", "/usr/bin/nano", "emacs", "vi", "mousepad", "sensible-editor"};
    for (const Case& k : cases) {
        env.visual = k.visual;
        env.editor = k.editor;
        const EditorChoice c = chooseEditors(env, file);
        const bool first = !c.candidates.empty() && (c.candidates[0].origin == "VISUAL" ||
                                                     c.candidates[0].origin == "EDITOR");
        EXPECT_EQ(first, k.usable) << k.visual << k.editor;
        if (!k.usable) {
            const std::string said = k.visual.empty() ? "EDITOR=" + k.editor : "VISUAL=" + k.visual;
            ASSERT_FALSE(c.passedOver.empty());
            EXPECT_EQ(c.passedOver[0].rfind(said, 0), 0u) << c.passedOver[0];
        }
    }
}

TEST_F(EditorChoiceTest, DesktopDefaultComesBeforeTheKnownList) {
    installed = {"gedit", "featherpad"};
    desktopDefault("org.example.FeatherPad.desktop",
                   "Name=FeatherPad\nExec=featherpad --standalone %U\nTerminal=false\n");
    const EditorChoice c = chooseEditors(env, file);
    ASSERT_EQ(origins(c), (std::vector<std::string>{"the desktop default", "gedit", "featherpad"}));
    EXPECT_EQ(c.candidates[0].program, "/usr/bin/featherpad");
    EXPECT_EQ(c.candidates[0].args, (std::vector<std::string>{"--standalone", file}));
}

TEST_F(EditorChoiceTest, UnusableDesktopDefaultsAreSaidWhy) {
    installed = {};
    struct Case {
        const char* entry;
        const char* why;
    } cases[] = {{"Exec=vim %F\nTerminal=true\n", "in a terminal"},
                 {"Exec=gone %f\n", "its program was not found"}};
    for (const Case& k : cases) {
        desktopDefault("ed.desktop", k.entry);
        const EditorChoice c = chooseEditors(env, file);
        EXPECT_TRUE(c.candidates.empty());
        ASSERT_GE(c.passedOver.size(), 2u);
        EXPECT_NE(c.passedOver[0].find(k.why), std::string::npos) << c.passedOver[0];
        EXPECT_NE(c.passedOver.back().find("gedit"), std::string::npos);  // the known list too
    }
    std::filesystem::remove(folder / "config/mimeapps.list");
    EXPECT_EQ(chooseEditors(env, file).passedOver[0],
              "the desktop default for plain text (none is set)");
}

TEST(DesktopExec, FieldCodesAndQuotes) {
    struct Case {
        const char* exec;
        std::vector<std::string> words;
    } cases[] = {
        {"gedit %U", {"gedit", "a b.txt"}},
        {"kate -b %u --icon %i", {"kate", "-b", "a b.txt", "--icon"}},
        {"kate %i -b %u", {"kate", "-b", "a b.txt"}},
        {"\"/opt/My Editor/ed\" --file=%f", {"/opt/My Editor/ed", "--file=a b.txt"}},
        {"ed \"100%% \\\"sure\\\"\"", {"ed", "100% \"sure\"", "a b.txt"}},
        {"xedit", {"xedit", "a b.txt"}},
        {"ed %F %F", {"ed", "a b.txt"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(desktopExecWords(k.exec, "a b.txt"), k.words) << k.exec;
    EXPECT_EQ(desktopExecWords("ed \"unclosed", "x"), std::nullopt);
    EXPECT_EQ(desktopExecWords("", "x"), std::nullopt);
}

}  // namespace
}  // namespace nimbrel
