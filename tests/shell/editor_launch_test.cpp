// Opening files in the text editor: the existence check, the path handed over whole, and the
// orderly warnings when the file is missing or no editor starts.
#include "program/program.h"
#include "shell/editor_launch.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nimbrel {
namespace {

class EditorLaunch : public ::testing::Test {
  protected:
    EditorLaunch() : port(clock), program(Platform{port, clock, dialogs, editor, {}}) {
        folder = std::filesystem::temp_directory_path() /
                 ("nimbrel-editor-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        old = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    ~EditorLaunch() override {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder, old;
    FakeClock clock;
    test::FakePortIo port;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program;
};

TEST_F(EditorLaunch, PathWithBlanksReachesTheEditorWhole) {
    const std::string name = "NimbrelLD 03Jul05 14-30-59.txt";
    std::ofstream(name) << "x\r\n";
    EXPECT_TRUE(showInEditor(program, name));
    EXPECT_EQ(editor.started, std::vector<std::string>{name});
    EXPECT_EQ(program.files.ViewPath, name);
    EXPECT_EQ(program.files.ViewCommand, "Notepad ");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(program.openFiles.openCount(), 0u);
}

TEST_F(EditorLaunch, MissingFileOrNoEditorGivesAnOrderlyWarning) {
    EXPECT_FALSE(showInEditor(program, "NimbrelBeaufort.txt"));
    EXPECT_TRUE(editor.started.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    EXPECT_NE(dialogs.shown[0].text.find("NimbrelBeaufort.txt could not be found"),
              std::string::npos);

    std::ofstream("NimbrelBeaufort.txt") << "x\r\n";
    editor.fail = true;
    EXPECT_FALSE(showInEditor(program, "NimbrelBeaufort.txt"));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_NE(dialogs.shown[1].text.find("no editor"), std::string::npos);
    EXPECT_EQ(dialogs.beeps, 2);
}

TEST_F(EditorLaunch, EditInNamesTheSettingsFileOrTheEditorProblem) {
    EXPECT_FALSE(EditIn(program));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.substr(0, 47),
              "Your NimbrelSettings.Txt file is not where this");

    std::ofstream("NimbrelSettings.txt") << "x\r\n";
    editor.fail = true;
    EXPECT_FALSE(EditIn(program));
    EXPECT_EQ(dialogs.shown[1].text, "Your PC does not appear to support the Notepad\r\n"
                                     "text editor through this program. You need to\r\n"
                                     "access the editor from within Windows own facility."
                                     "\r\r\nNimbrelSettings.txt: no editor");
    editor.fail = false;
    EXPECT_TRUE(EditIn(program));
    EXPECT_EQ(editor.started.back(), "NimbrelSettings.txt");
    EXPECT_EQ(program.messages.MessageDetail, "");
    EXPECT_EQ(program.files.ViewPath, "NimbrelSettings.txt");
}

}  // namespace
}  // namespace nimbrel
