// The windows by keyboard: Tab through the settings mode launches nothing, Escape leaves the
// record question standing, Return presses the focused button, and the focus is drawn as a frame
// inside every button without moving it. The whole wiring offscreen, with Qt's own message boxes.
#include "platform/framed_button_ui.h"
#include "platform/qt_dialogs_ui.h"
#include "program/program.h"
#include "shell/program_windows_ui.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/settings_test_fixture.h"
#include "support/simulated_polls.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace nimbrel {
namespace {

class Keyboard : public ::testing::Test {
  protected:
    Keyboard() : port(clock), p(Platform{port, clock, dialogs, editor, simulated()}) {
        p.endProgram = [] {};
        EXPECT_TRUE(windows.start().completed);
        main.show();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    }
    ~Keyboard() override { main.Timer1.stop(); }
    static DeviceBinding simulated() {
        DeviceBinding b;
        b.simulate = true;
        return b;
    }
    // The files of live recordings in the folder.
    int liveDFiles() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) ++n;
        return n;
    }

    test::InEmptyFolder folder;
    FakeClock clock;
    test::SimulatedLine port;
    QtDialogs dialogs;
    test::FakeEditor editor;
    Program p;
    ProgramWindows windows{p};
    Nimbrel& main = windows.main;
};

TEST_F(Keyboard, TabThroughTheSettingsModeLaunchesNothing) {
    main.ChangeSettings->click();
    ASSERT_TRUE(main.List1->isVisible());
    main.List1->setCurrentRow(-1);  // no line current: Tab's focus would make the top one so
    bool listHadTheFocus = false;
    for (int i = 0; i < 80; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &main, Qt::Key_Tab);
        listHadTheFocus = listHadTheFocus || QApplication::focusWidget() == main.List1;
    }
    ASSERT_TRUE(listHadTheFocus) << "Tab never reached the sample-rate list";
    EXPECT_TRUE(editor.started.empty()) << editor.started.front();
    EXPECT_FALSE(main.ChangeSettings->isHidden());
    EXPECT_TRUE(main.ReloadTimings->isHidden());
    EXPECT_TRUE(main.List1->selectedItems().empty());
    // An arrow key is a selection, and raises the list's click: the next line's rate applies.
    main.List1->setFocus();
    main.List1->setCurrentRow(4);
    QTest::keyClick(main.List1, Qt::Key_Down);
    EXPECT_EQ(main.List1->currentRow(), 5);
    EXPECT_EQ(main.SampleText->text(), "Rate " + main.List1->item(5)->text());
    EXPECT_TRUE(editor.started.empty());
}

TEST_F(Keyboard, EscapeAndTheCloseBoxOnTheRecordQuestionMakeNoFile) {
    bool upAfterEscape = false, upAfterClose = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        upAfterEscape = box->isVisible();
        box->close();
        upAfterClose = box->isVisible();
        box->button(QMessageBox::Yes)->click();  // the download window: no file either
    });
    main.Recording->click();
    EXPECT_TRUE(upAfterEscape);
    EXPECT_TRUE(upAfterClose);
    EXPECT_EQ(liveDFiles(), 0);
    EXPECT_EQ(main.Recording->text(), " Start Record");
    EXPECT_FALSE(p.recorder.running());
}

TEST_F(Keyboard, ReturnOnAFocusedRunStartsPolling) {
    main.RunIt->setFocus();
    ASSERT_TRUE(main.RunIt->hasFocus());
    QTest::keyClick(main.RunIt, Qt::Key_Return);
    EXPECT_TRUE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Stop");
    QTest::keyClick(main.RunIt, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Run");
}

TEST_F(Keyboard, ReturnWithNoButtonFocusedPressesTheDownloadWindowsStart) {
    windows.ocx.show();
    windows.ocx.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows.ocx));
    windows.ocx.setStartAndMainVisible(true);
    int starts = 0;
    // Disabled, Start cannot be pressed; the count says the key reached it.
    QObject::connect(windows.ocx.CmdStart, &QPushButton::pressed, [&] { ++starts; });
    windows.ocx.CmdStart->setEnabled(false);
    windows.ocx.setFocus();
    QTest::keyClick(&windows.ocx, Qt::Key_Return);
    EXPECT_EQ(starts, 0) << "a disabled Start is not pressed";
    // The port option has the focus: Return goes on to the window's default button.
    windows.ocx.CmdStart->setEnabled(true);
    windows.ocx.setEnabled(true);
    QObject::disconnect(windows.ocx.CmdStart, &QPushButton::clicked, nullptr, nullptr);
    windows.ocx.Option1[0]->setFocus();
    QTest::keyClick(windows.ocx.Option1[0], Qt::Key_Return);
    EXPECT_EQ(starts, 1);
}

// The focus frame: black pixels inside the button where there were the button's own, the same
// geometry with and without the focus, on every colour of button.
TEST_F(Keyboard, TheFocusIsAFrameInsideEveryButtonWhateverItsColour) {
    windows.graph().show();
    windows.ocx.show();
    windows.ocx.setStartAndMainVisible(true);
    windows.error.show();
    QPushButton* refresh = windows.graph().findChild<QPushButton*>("RefreshIt");
    QPushButton* graphMain = windows.graph().findChild<QPushButton*>("CloseGraph");
    QPushButton* ok = windows.error.findChild<QPushButton*>("Exit");
    main.ReloadTimings->show();
    struct Case {
        QPushButton* button;
        const char* what;
    } cases[] = {{main.RunIt, "green"},           {main.GraphScreen, "cyan"},
                 {main.ReloadTimings, "magenta"}, {refresh, "yellow"},
                 {graphMain, "green graph"},      {ok, "green message"},
                 {windows.ocx.Main, "grey"}};
    for (const Case& c : cases) {
        ASSERT_NE(c.button, nullptr) << c.what;
        QWidget* window = c.button->window();
        window->raise();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.what;
        c.button->clearFocus();
        const QRect before = c.button->geometry();
        const QImage plain = c.button->grab().toImage();
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.button->hasFocus()) << c.what;
        const QImage framed = c.button->grab().toImage();
        EXPECT_EQ(c.button->geometry(), before) << c.what;
        // The frame's line halfway down its left side, and a point of its top.
        const double dpr = framed.devicePixelRatio();
        const int x = static_cast<int>((FocusFrameInset + FocusFrameWidth / 2) * dpr);
        const int y = static_cast<int>(c.button->height() / 2 * dpr);
        for (QPoint at : {QPoint(x, y), QPoint(static_cast<int>(c.button->width() / 2 * dpr), x)}) {
            EXPECT_EQ(QColor(framed.pixel(at)), QColor(Qt::black)) << c.what;
            EXPECT_NE(QColor(plain.pixel(at)), QColor(Qt::black)) << c.what;
        }
    }
}

}  // namespace
}  // namespace nimbrel
