// The converter window offscreen: its controls, typing an entry and pressing Enter or Convert,
// the options, the powers list, Show Last Entry Again, EXIT and the close box.
#include "converter/converter_window.h"

#include "converter/converter_layout.h"
#include "platform/twips_ui.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

// Each test gets a new window, already opened the way the main window opens it. The helpers act
// through real key and mouse events, so the signal connections are tested along with the results.
class NimbrelhexWindow : public ::testing::Test {
  protected:
    void SetUp() override { window.openFromMainWindow(); }

    // Replaces the entry key by key but does not convert; the test presses Enter or a button
    // itself.
    void type(const QString& entry) {
        window.Textget->clear();
        QTest::keyClicks(window.Textget, entry);
    }
    // Index 0 holds bits 7 to 0, so the list reads from the lowest group up, the reverse of the
    // order on screen.
    QStringList groups() const {
        QStringList g;  // Binary(0) first
        for (QLabel* l : window.Binary)
            g << l->text();
        return g;
    }
    // The click goes to the middle of the row in viewport coordinates, so the row must be scrolled
    // into view first. A failed ASSERT leaves only this helper, not the test that called it.
    void clickPower(int row) {
        QListWidgetItem* item = window.List1->item(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(window.List1->viewport(), Qt::LeftButton, {},
                          window.List1->visualItemRect(item).center());
    }

    Nimbrelhex window;
};

// Controls are looked up by object name, so renaming one breaks this test even if the window looks
// the same. Label1 already holds a caption while it is hidden.
TEST_F(NimbrelhexWindow, ControlsCarryTheirNamesAndCaptions) {
    EXPECT_EQ(window.windowTitle(), "VOK HALVORA Binary, Hex and Decimal Conversion");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    struct Case {
        const char* name;
        const char* caption;
    } cases[] = {{"Label12", "Mixed Conversion Mode"},
                 {"Label6", "Prefix Binary numbers by % or 0"},
                 {"Label8", "Values prefixed by $ or letters A to F or H are treated as Hex"},
                 {"Label9", "Other values above zero are treated as Decimal"},
                 {"Label10", "Enter value then press <Enter> or click Convert"},
                 {"Label1", "Too Big!"},
                 {"Label2", "Bits"},
                 {"Label3", "Binary"},
                 {"Label4", "Hex"},
                 {"Label5", "Decimal"},
                 {"Label7_0", "7 - 0"},
                 {"Label7_1", "15 - 8"},
                 {"Label7_2", "23 - 16"},
                 {"Label7_3", "31 - 24"},
                 {"Label7_4", "39 - 32"},
                 {"Label7_5", "47 - 40"},
                 {"Label7_6", "55 - 48"},
                 {"Label7_7", "63 - 56"},
                 {"Decival", ""},
                 {"HexVal", ""},
                 {"Label11", ""}};
    for (const Case& c : cases) {
        auto* l = window.findChild<QLabel*>(c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->text(), c.caption) << c.name;
    }
    for (auto [name, caption] : {Case{"Convert", "Convert"}, Case{"Command1", "Powers of 2"},
                                 Case{"Command2", "Show Last Entry Again"}, Case{"Quit", "EXIT"}}) {
        auto* b = window.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), caption) << name;
    }
    for (auto [name, caption] : {Case{"Option4", "Mixed entry"}, Case{"Option1", "Binary entry"},
                                 Case{"Option2", "Hex entry"}, Case{"Option3", "Decimal entry"}}) {
        auto* o = window.findChild<QRadioButton*>(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->text(), caption) << name;
    }
    EXPECT_TRUE(window.Option4->isChecked());
    // Being the default button is what lets Enter in the entry press Convert.
    EXPECT_TRUE(window.Convert->isDefault());
    EXPECT_NE(window.findChild<QLineEdit*>("Textget"), nullptr);
    EXPECT_NE(window.findChild<QListWidget*>("List1"), nullptr);
    // isHidden asks whether the control itself was hidden, whatever the state of its window.
    EXPECT_TRUE(window.Label1->isHidden());
    EXPECT_TRUE(window.Label11->isHidden());
    EXPECT_TRUE(window.List1->isHidden());
    // The groups run right to left, Binary(7) leftmost, each under its bit numbers.
    for (int i = 0; i < 7; ++i) {
        // Each step compares a group with its left neighbour, i + 1, so the loop ends at 6.
        EXPECT_GT(window.Binary[i]->x(), window.Binary[i + 1]->x()) << i;
        EXPECT_EQ(window.Binary[i]->x(), window.Label7[i]->x()) << i;
        EXPECT_EQ(window.Binary[i]->objectName(), QString("Binary_%1").arg(i));
    }
}

// The table holds twips, and px and twipRect turn them into pixels here just as the window is
// expected to. A control that is in the table but not in the window fails at the ASSERT.
TEST_F(NimbrelhexWindow, EveryControlStandsWhereTheLayoutTablePutsIt) {
    EXPECT_EQ(window.size(), QSize(px(HexWidth), px(HexHeight)));
    for (const ConverterControl& c : converterControls()) {
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name.c_str()));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
    }
}

// Sixty-four ones are the largest value that fits, 2^64 - 1, so all eight groups are filled. A
// successful conversion empties the entry.
TEST_F(NimbrelhexWindow, EnterInTheEntryConverts) {
    type("%" + QString(64, '1'));
    QTest::keyClick(window.Textget, Qt::Key_Return);
    EXPECT_EQ(window.HexVal->text(), "FFFF FFFF FFFF FFFF");
    EXPECT_EQ(window.Decival->text(), "18,446,744,073,709,551,615");
    EXPECT_EQ(groups(), QStringList(8, "11111111"));
    EXPECT_EQ(window.Textget->text(), "");
    EXPECT_TRUE(window.Label1->isHidden());
}

// All rows run in one window, so their order matters. A rejected entry leaves the results of the
// last good row, which is why "00FF", "+5" and "2147483648" still expect 7FFF FFFF. "00FF" counts
// as binary because of its leading 0, and "2147483648" is one more than the largest decimal
// accepted. "$00FF" fills two groups because its four hex digits are sixteen bits, zeros included.
TEST_F(NimbrelhexWindow, ConvertShowsResultsOrTheError) {
    struct Case {
        QString entry;
        QString error;  // empty: converted
        QString hex, deci;
        QStringList binary;
    } cases[] = {
        {"$00FF", "", "00FF", "255", {"11111111", "00000000", "", "", "", "", "", ""}},
        {"0", "", "0000", "0", {"00000000", "", "", "", "", "", "", ""}},
        {"2147483647",
         "",
         "7FFF FFFF",
         "2,147,483,647",
         {"11111111", "11111111", "11111111", "01111111", "", "", "", ""}},
        {"00FF",
         "Invalid Binary",
         "7FFF FFFF",
         "2,147,483,647",
         {"11111111", "11111111", "11111111", "01111111", "", "", "", ""}},
        {"+5",
         "Invalid Entry",
         "7FFF FFFF",
         "2,147,483,647",
         {"11111111", "11111111", "11111111", "01111111", "", "", "", ""}},
        {"2147483648",
         "Decimal Too Big!",
         "7FFF FFFF",
         "2,147,483,647",
         {"11111111", "11111111", "11111111", "01111111", "", "", "", ""}},
        {"H'1F", "", "001F", "31", {"00011111", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        type(c.entry);
        QTest::mouseClick(window.Convert, Qt::LeftButton);
        // A good entry is cleared for the next one; a bad one stays so that the user can correct
        // it.
        if (c.error.isEmpty()) {
            EXPECT_TRUE(window.Label1->isHidden());
            EXPECT_EQ(window.Textget->text(), "");
        } else {
            EXPECT_FALSE(window.Label1->isHidden());
            EXPECT_EQ(window.Label1->text(), c.error);
            EXPECT_EQ(window.Textget->text(), c.entry);
        }
        EXPECT_EQ(window.HexVal->text(), c.hex);
        EXPECT_EQ(window.Decival->text(), c.deci);
        EXPECT_EQ(groups(), c.binary);
    }
}

// The same text "101" shows the option at work: 257 as hex, 5 as binary and 101 in mixed mode,
// where a leading 1 means decimal.
TEST_F(NimbrelhexWindow, OptionsChooseTheBaseAndTheHelp) {
    QTest::mouseClick(window.Option2, Qt::LeftButton);
    EXPECT_TRUE(window.Option2->isChecked());
    for (QLabel* help : {window.Label12, window.Label6, window.Label8, window.Label9})
        EXPECT_TRUE(help->isHidden()) << help->objectName().toStdString();
    type("101");
    // Key_Enter is the key on the number pad and Key_Return the main one; both have to convert.
    QTest::keyClick(window.Textget, Qt::Key_Enter);
    EXPECT_EQ(window.HexVal->text(), "0101");
    EXPECT_EQ(window.Decival->text(), "257");

    QTest::mouseClick(window.Option1, Qt::LeftButton);
    type("101");
    QTest::keyClick(window.Textget, Qt::Key_Return);
    EXPECT_EQ(window.Decival->text(), "5");

    // Going back to mixed mode must bring all four help labels back.
    QTest::mouseClick(window.Option4, Qt::LeftButton);
    for (QLabel* help : {window.Label12, window.Label6, window.Label8, window.Label9})
        EXPECT_FALSE(help->isHidden()) << help->objectName().toStdString();
    type("101");
    QTest::keyClick(window.Textget, Qt::Key_Return);
    EXPECT_EQ(window.Decival->text(), "101");
}

TEST_F(NimbrelhexWindow, EveryLineOfThePowersListShowsWhole) {
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    ASSERT_FALSE(window.List1->isHidden());
    // Scrolling and handling the waiting events first lets the list settle its layout before it is
    // measured.
    window.List1->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.List1->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    // Widths are measured in the list's own font, so the test does not depend on the fonts of one
    // machine.
    const QFontMetrics m(window.List1->font());
    // 2^63 is the widest value in the list, with 19 digits.
    const int value = m.horizontalAdvance("9223372036854775808");
    // Row 0 is the heading, so these rows are the powers 0, 43 and 63.
    for (int row : {1, 44, 64}) {
        const QRect r = window.List1->visualItemRect(window.List1->item(row));
        EXPECT_GE(r.width(), value + m.horizontalAdvance(" 63")) << row;
        EXPECT_LE(r.right(), window.List1->viewport()->width()) << row;
    }
    // The column stays inside the window, beside the bit groups.
    EXPECT_LE(window.List1->geometry().right(), window.width());
    // Binary(0) is the rightmost group, so standing to the right of it clears them all.
    EXPECT_GT(window.List1->x(), window.Binary[0]->geometry().right());
}

// The heading takes row 0, so row n holds the power n - 1. Row 13 is 2^12, which is 4096 or hex
// 1000: an empty low byte and 00010000 above it. Choosing a row also closes the list.
TEST_F(NimbrelhexWindow, PowersListShowsAChosenPower) {
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    ASSERT_FALSE(window.List1->isHidden());
    ASSERT_EQ(window.List1->count(), 65);
    EXPECT_EQ(window.List1->item(0)->text(), "Power\tValue");
    EXPECT_EQ(window.List1->item(64)->text(), " 63\t 9223372036854775808");

    // Brings the row into the viewport, where clickPower needs it.
    window.List1->scrollToItem(window.List1->item(13));
    clickPower(13);
    EXPECT_TRUE(window.List1->isHidden());
    EXPECT_FALSE(window.Label11->isHidden());
    EXPECT_EQ(window.Label11->text(), "2 ^  12");
    EXPECT_EQ(window.Decival->text(), "4,096");
    EXPECT_EQ(window.HexVal->text(), "1000");
    EXPECT_EQ(groups(), QStringList({"00000000", "00010000", "", "", "", "", "", ""}));

    // Show Last Entry Again brings the power's decimal text into the entry.
    QTest::mouseClick(window.Command2, Qt::LeftButton);
    // The entry gets the plain digits, without the comma that Decival shows.
    EXPECT_EQ(window.Textget->text(), "4096");
    QTest::keyClick(window.Textget, Qt::Key_Return);
    // A conversion takes the "2 ^" label away, even when the value is the same.
    EXPECT_TRUE(window.Label11->isHidden());
    EXPECT_EQ(window.HexVal->text(), "1000");

    // Enter in the list chooses its current line.
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    window.List1->setFocus();
    window.List1->setCurrentRow(64);
    // Enter must choose the current row here and not press the default button, Convert.
    QTest::keyClick(window.List1, Qt::Key_Return);
    EXPECT_EQ(window.Label11->text(), "2 ^  63");
    EXPECT_FALSE(window.Label11->isHidden());
    EXPECT_EQ(window.HexVal->text(), "8000 0000 0000 0000");

    // The button hides the list again.
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    // Choosing a power closed the list, so the first click opened it and this one closes it.
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    EXPECT_TRUE(window.List1->isHidden());
}

// "Z" leaves an error on show and becomes the last entry. Converting an empty entry would hide the
// error, so Label1 still showing proves that Enter reached Command2 and not the default button.
TEST_F(NimbrelhexWindow, EnterOnAnotherButtonPressesThatButton) {
    type("Z");
    QTest::mouseClick(window.Convert, Qt::LeftButton);
    window.Textget->clear();
    QTest::keyClick(window.Command2, Qt::Key_Return);
    EXPECT_EQ(window.Textget->text(), "Z");
    EXPECT_FALSE(window.Label1->isHidden()) << "Convert was not pressed";
}

// EXIT only hides the window, so 1016 is still shown as 03F8 and the decimal option is still set
// on reopening. The close box unloads it, and the next opening starts from the initial state.
TEST_F(NimbrelhexWindow, ExitHidesAndKeepsTheResultsTheCloseBoxStartsAfresh) {
    QTest::mouseClick(window.Option3, Qt::LeftButton);
    type("1016");
    QTest::keyClick(window.Textget, Qt::Key_Return);
    QTest::mouseClick(window.Quit, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    window.openFromMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.HexVal->text(), "03F8");
    EXPECT_TRUE(window.Option3->isChecked());

    // The list is left open on purpose, so that the fresh start has to hide it.
    QTest::mouseClick(window.Command1, Qt::LeftButton);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    window.openFromMainWindow();
    EXPECT_EQ(window.HexVal->text(), "");
    EXPECT_EQ(window.Decival->text(), "");
    EXPECT_EQ(groups(), QStringList(8, ""));
    EXPECT_TRUE(window.Option4->isChecked());
    EXPECT_FALSE(window.Label12->isHidden());
    EXPECT_TRUE(window.List1->isHidden());
    // The rows must not be added a second time when the window loads again.
    EXPECT_EQ(window.List1->count(), 65);
    QTest::mouseClick(window.Command2, Qt::LeftButton);
    EXPECT_EQ(window.Textget->text(), "") << "the last entry went with the unload";
}

}  // namespace
}  // namespace nimbrel
