// The message window: its layout, its filling from a failure and OK bringing back the main
// window.
#include "message/message_window.h"

#include "message/message_layout.h"
#include "platform/twips_ui.h"

#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace nimbrel {
namespace {

class ShowErrorWindow : public ::testing::Test {
  protected:
    MessageState messages;
    test::ScriptedDialogs dialogs;
    FileTable files;
    NimbrelShowError window{messages, dialogs, files};
};

TEST_F(ShowErrorWindow, ControlsStandWhereTheLayoutTableSays) {
    EXPECT_EQ(window.windowTitle(), "VOK HALVORA Error Message");
    EXPECT_EQ(window.size(), QSize(312, 306));  // 4680 by 4590 twips
    EXPECT_FALSE(window.isVisible());
    int frames = 0;
    for (const MessageControl& c : messageControls()) {
        if (c.style == MessageStyle::Frame) {
            ++frames;
            continue;
        }
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name.c_str()));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text().toStdString(), c.caption) << c.name;
            EXPECT_TRUE(l->alignment() & Qt::AlignHCenter) << c.name;
            EXPECT_EQ(l->wordWrap(), c.style == MessageStyle::WrappedLabel) << c.name;
        }
    }
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(window.Exit->text(), "OK");
    EXPECT_EQ(window.Exit->geometry(), QRect(256, 16, 41, 33));  // 3840, 240, 615, 495 twips
    EXPECT_TRUE(window.Label8->isHidden());
}

TEST_F(ShowErrorWindow, ControlsWithAGivenPlaceStandThere) {
    // Twips written out here, not taken from the table the window is built from; a size of 0
    // is one the layout does not give.
    struct Case {
        const char* name;
        int left, top, width, height;
    } cases[] = {
        {"Label4", 480, 240, 0, 0},       {"Label2", 480, 480, 2775, 495},
        {"Label3", 480, 960, 2775, 495},  {"Exit", 3840, 240, 615, 495},
        {"Label6", 3720, 960, 0, 0},      {"Label5", 480, 1800, 0, 0},
        {"Label7", 360, 2160, 3015, 855}, {"Label1", 480, 3120, 2775, 1200},
        {"Label8", 3600, 2160, 0, 0},
    };
    for (const Case& c : cases) {
        auto* w = window.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->pos(), QPoint(px(c.left), px(c.top))) << c.name;
        if (c.width > 0) {
            EXPECT_EQ(w->size(), QSize(px(c.width), px(c.height))) << c.name;
        }
    }
}

TEST_F(ShowErrorWindow, ReportFillsTheWindowWithoutWaitingAndClosesFiles) {
    const std::string path = ::testing::TempDir() + "nimbrel-show-error.txt";
    std::ofstream(path) << "x\r\n";
    TextInput open(files, path);
    messages.MessageDetail = "Problem Trying to Change Drive";
    window.report(Failure(ErrFileNotFound));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.Label2->text(), "File not found");
    EXPECT_EQ(window.Label3->text(), "Error number 53");
    EXPECT_EQ(window.Label7->text(), "Problem Trying to Change Drive");
    EXPECT_EQ(window.Label1->text(), "Drive not ready or your disk is corrupted");
    EXPECT_EQ(messages.MessageDetail, "");
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_FALSE(open.isOpen());
    std::remove(path.c_str());
}

// A path that looks like markup is shown character for character, not as formatted text.
TEST_F(ShowErrorWindow, DetailThatLooksLikeMarkupIsShownAsWritten) {
    messages.MessageDetail = "<b>/DATA/<i>NIMBRELLP X.TXT</i></b>";
    messages.MessageText = "<h1>left</h1>";
    window.report(Failure(9));
    EXPECT_EQ(window.Label7->text(), "<b>/DATA/<i>NIMBRELLP X.TXT</i></b>");
    EXPECT_EQ(window.Label1->text(), "<h1>left</h1>");
    for (QLabel* l : {window.Label1, window.Label2, window.Label3, window.Label7})
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
    // Shown as plain text the tags take room; as formatted text they would not.
    QLabel plain(window.Label7->text()), formatted(window.Label7->text());
    plain.setTextFormat(Qt::PlainText);
    formatted.setTextFormat(Qt::RichText);
    EXPECT_GT(plain.sizeHint().width(), formatted.sizeHint().width()) << "tags shown";
}

// Label7 keeps its size: a detail that does not fit shows its end (the file name), cut at its
// start; the whole detail is its tooltip and what a screen reader reads. A detail that fits
// shows whole.
TEST_F(ShowErrorWindow, ALongDetailShowsItsEndAndIsWholeInTheTooltip) {
    const std::string folder = "/" + std::string(200, 'd');
    const std::string file = "NIMBRELLP 03JUL05 14-30-59.TXT";
    struct Case {
        std::string detail;
        bool cut;
    } cases[] = {{folder + "/" + file, true},
                 {"/DATA/WEATHER STATION/JULY/AND A FOLDER WITH MANY WORDS IN ITS NAME/AND "
                  "ANOTHER ONE WITH EVEN MORE WORDS IN IT/" +
                      file,
                  true},
                 {"/DATA/WEATHER STATION/" + file, false},
                 {"/DATA/" + file, false},
                 {"Problem Trying to Change Drive", false}};
    const QRect where = window.Label7->geometry();
    for (const Case& c : cases) {
        messages.MessageDetail = c.detail;
        window.report(Failure(ErrFileNotFound));
        const QString whole = QString::fromStdString(c.detail);
        const QString shown = window.Label7->text();
        EXPECT_EQ(window.Label7->geometry(), where) << c.detail;
        EXPECT_EQ(window.Label7->toolTip(), whole) << c.detail;
        EXPECT_EQ(window.Label7->accessibleDescription(), whole) << c.detail;
        if (!c.cut) {
            EXPECT_EQ(shown, whole);
            continue;
        }
        EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(QString(shown).remove('\n').endsWith(QString::fromStdString(file)))
            << shown.toStdString();
        const QFontMetrics fm = window.Label7->fontMetrics();
        const QStringList lines = shown.split('\n');
        EXPECT_LE(lines.size() * fm.lineSpacing() - fm.leading(), where.height()) << c.detail;
        for (const QString& line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), where.width()) << line.toStdString();
    }
}

TEST_F(ShowErrorWindow, OkOrTheCloseBoxHidesItAndShowsTheMainWindow) {
    int shown = 0;
    QObject::connect(&window, &NimbrelShowError::okPressed, [&] { ++shown; });
    window.report(Failure(ErrPathNotFound));
    QTest::mouseClick(window.Exit, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(shown, 1);
    // The labels keep the last message until the next one.
    EXPECT_EQ(window.Label3->text(), "Error number 76");

    // The close box is OK too: at start-up it brings the hidden main window back instead of
    // leaving no window (and so ending the program).
    window.report(Failure(ErrPathNotFound));
    EXPECT_TRUE(window.close() || !window.isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(shown, 2);
}

// The keyboard: Enter (either key), Escape and Space on the focused OK each act as OK.
TEST_F(ShowErrorWindow, EnterEscapeAndSpaceActAsOk) {
    int shown = 0;
    QObject::connect(&window, &NimbrelShowError::okPressed, [&] { ++shown; });
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier},
                {Qt::Key_Enter, Qt::KeypadModifier},
                {Qt::Key_Escape, Qt::NoModifier},
                {Qt::Key_Space, Qt::NoModifier}};
    int expected = 0;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        window.report(Failure(ErrPathNotFound));
        window.activateWindow();
        ASSERT_TRUE(window.isVisible());
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.Exit;
        QTest::keyClick(target, k.key, k.modifiers);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(shown, ++expected);
    }
    // Another key leaves the window up.
    window.report(Failure(ErrPathNotFound));
    QTest::keyClick(window.Exit, Qt::Key_A);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shown, expected);
    window.Exit->click();
}

// A file name is shown in the file system's encoding (UTF-8), as the browser lists it.
TEST_F(ShowErrorWindow, FileNamesWithNonAsciiLettersShowAsTheBrowserShowsThem) {
    messages.MessageDetail = "/DATA/M\xc3\xbcLLER/NIMBRELLP 03JUL05 14-30-59.TXT";
    window.report(Failure(ErrFileNotFound));
    EXPECT_EQ(window.Label7->text(),
              QString::fromUtf8("/DATA/M\u00fcLLER/NIMBRELLP 03JUL05 14-30-59.TXT"));
}

TEST_F(ShowErrorWindow, OkIsFlatGreen) {
    window.report(Failure(ErrPathNotFound));
    const QImage shot = window.Exit->grab().toImage();
    for (QPoint at :
         {QPoint(4, 4), QPoint(shot.width() - 5, shot.height() - 5), QPoint(4, shot.height() / 2)})
        EXPECT_EQ(shot.pixelColor(at), QColor(0, 255, 0)) << at.x() << "," << at.y();
}

}  // namespace
}  // namespace nimbrel
