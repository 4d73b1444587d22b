#include "logdata/download.h"

#include "logdata/data_files.h"
#include "logdata/logdata_fixtures.h"
#include "logdata/reassembly.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"
#include "unitsim/sim_serial_control.h"
#include "unitsim/simulated_unit.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::crlfLines;
using test::readFile;

const std::string EdName = "NimbrelED 03Jul05 14-30-59.txt";
const std::string EpName = "NimbrelEP 03Jul05 14-30-59.txt";

std::string handshake(int chips, int c9 = 4, long position = 200) {
    std::string h = "NIMBREL";
    h.push_back(static_cast<char>('0' + chips));
    h.push_back(static_cast<char>(c9));
    h.push_back(static_cast<char>(position / 32768));
    h.push_back(static_cast<char>(position / 256 % 128));
    h.push_back(static_cast<char>(position % 256));
    return h;
}

std::string goodBlock(char fill = 'a') {
    return std::string(256, fill) + "\r\n";
}

// The working file an earlier download left: every download, even one that fails at once,
// replaces it.
const std::string PreviousStore = goodBlock('p');

// What "store.txt" holds after these blocks were received: each block as one line.
std::string storeOf(const std::vector<std::string>& blocks) {
    std::string s;
    for (const std::string& b : blocks)
        s += b + "\r\n";
    return s;
}

class DownloadTest : public ::testing::Test {
  protected:
    DownloadTest() {
        link.setPortBase(Com1Base);
        link.ComPortNumber = 1;
        files.MonthNames = standardMonthNames();
        test::writeFile(StoreFileName, PreviousStore);
    }
    DownloadResult run(SerialControl& serial) {
        DownloadContext c{.station = station,
                          .calibration = calibration,
                          .files = files,
                          .openFiles = openFiles,
                          .messages = messages,
                          .link = link,
                          .clock = clock,
                          .dialogs = dialogs,
                          .serial = serial,
                          .window = window,
                          .reportFailure = [this](const Failure& f) {
                              failures.push_back(f.number());
                              failureDetails.push_back(messages.MessageDetail);
                          }};
        return runDownload(c);
    }
    bool exists(const std::string& name) { return std::filesystem::exists(folder.path() / name); }
    // What every abort leaves: the window back in its ready state, an error box, the port
    // closed last, no D or P file, and a store.txt of the blocks received before the failure.
    void expectAborted(const DownloadResult& r, DownloadOutcome outcome, const std::string& text,
                       const std::string& store = "") {
        EXPECT_EQ(r.outcome, outcome);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, text);
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Critical);
        EXPECT_EQ(dialogs.shown[0].buttons, Buttons::Ok);
        EXPECT_TRUE(window.startAndMain);
        EXPECT_FALSE(window.waitCursor);
        EXPECT_FALSE(window.viewButtons);
        EXPECT_FALSE(exists(EdName));
        EXPECT_FALSE(exists(EpName));
        EXPECT_EQ(readFile(StoreFileName), store);
        EXPECT_EQ(openFiles.openCount(), 0u);
    }

    test::ScratchFolder folder;
    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    MessageState messages;
    LinkState link;
    FakeClock clock;
    test::ScriptedDialogs dialogs;
    test::RecordingDownloadWindow window;
    std::vector<int> failures;
    std::vector<std::string> failureDetails;  // MessageDetail as each failure was reported
};

TEST_F(DownloadTest, CallsTheSerialControlInTheOrderOfTheTable) {
    test::RecordingSerialControl serial;
    serial.replies.push_back(handshake(1));
    for (int j = 0; j < 128; ++j)
        serial.replies.push_back(goodBlock());
    ASSERT_TRUE(run(serial).ok());
    const std::vector<std::string> expected = {
        "replyLength 12", "S1 1",     "portNumber 1",    "baudRate 9600", "dataBits 8", "S2 3",
        "S3 1",           "S4 false", "S5 false",        "S6 5",          "portOpen 1", "M1",
        "send G",         "receive",  "replyLength 258", "S5 true",       "S6 2"};
    ASSERT_EQ(serial.calls.size(), expected.size() + 2 * 128 + 1);
    EXPECT_EQ(
        std::vector<std::string>(serial.calls.begin(), serial.calls.begin() + expected.size()),
        expected);
    for (size_t i = expected.size(); i + 1 < serial.calls.size(); i += 2) {
        ASSERT_EQ(serial.calls[i], "send B") << i;
        ASSERT_EQ(serial.calls[i + 1], "receive") << i;
    }
    EXPECT_EQ(serial.calls.back(), "portOpen 0");
    EXPECT_EQ(serial.blocksAsked, 128);
}

TEST(Handshake, LogPositionFromItsThreeBytes) {
    struct Case {
        int high, middle, low;  // bytes 9, 10 and 11 of the reply
        long position;
    } cases[] = {
        {0, 0, 200, 200},   {0, 0, 255, 255},     {0, 1, 0, 256},
        {0, 1, 44, 300},    {0, 127, 255, 32767}, {1, 0, 0, 32768},
        {1, 28, 64, 40000}, {2, 3, 4, 66308},     {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string reply = "NIMBREL2";
        reply.push_back(4);
        reply.push_back(static_cast<char>(c.high));
        reply.push_back(static_cast<char>(c.middle));
        reply.push_back(static_cast<char>(c.low));
        const Handshake h = readHandshake(reply);
        ASSERT_TRUE(h.valid);
        EXPECT_EQ(h.chips, 2);
        EXPECT_EQ(h.c9, 4);
        EXPECT_EQ(h.logPosition, c.position) << c.high << " " << c.middle << " " << c.low;
    }
}

TEST_F(DownloadTest, HandshakeFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        long receives;  // a reply that says something else is read on; silence only once
    } cases[] = {
        {"lower case", {"nimbrel1\x04\0\0\xc8"}, 2},
        {"empty reply", {""}, 1},
        {"no answer", {}, 1},
        {"short reply", {"NIMBREL1\x04\0\0"}, 1},
        {"another word", {"NIMBRAL1\x04\0\0\xc8"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        test::RecordingSerialControl serial;
        for (auto& r : c.replies)
            serial.replies.push_back(r);
        auto r = run(serial);
        expectAborted(r, DownloadOutcome::HandshakeFailed, HandshakeFailureText);
        EXPECT_EQ(dialogs.beeps, 1);
        EXPECT_FALSE(window.hidden);
        EXPECT_EQ(serial.calls.back(), "portOpen 0");
        EXPECT_EQ(serial.blocksAsked, 0);
        EXPECT_EQ(std::count(serial.calls.begin(), serial.calls.end(), "receive"), c.receives);
    }
}

// The live stream does not stop at once: a few of its bytes may arrive before the answer.
TEST_F(DownloadTest, LiveBytesAheadOfTheHandshakeAreSkipped) {
    test::RecordingSerialControl serial;
    const std::string h = handshake(1);
    serial.replies = {std::string("\x00\x27\x11", 3) + h.substr(0, 9), h.substr(9)};
    for (int j = 0; j < 128; ++j)
        serial.replies.push_back(goodBlock());
    DownloadResult r = run(serial);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.chips, 1);
    EXPECT_EQ(r.logPosition, 200);
    EXPECT_EQ(serial.blocksAsked, 128);
}

TEST_F(DownloadTest, HandshakeTextIsExact) {
    const std::string text = HandshakeFailureText;
    EXPECT_EQ(text.substr(0, 44), "Handshake message not received from PIC.\r\r\nC");
    EXPECT_NE(text.find("without data being lost. The reason"), std::string::npos);
    EXPECT_NE(text.find("for reasons that could not be found."), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 26), "a cable fault in some way.");
}

TEST_F(DownloadTest, NoChipsClosesTheWindow) {
    for (char eighth : {'0', ' ', 'A'}) {
        SCOPED_TRACE(eighth);
        dialogs = {};
        window = {};
        test::RecordingSerialControl serial;
        std::string h = handshake(1);
        h[7] = eighth;
        serial.replies.push_back(h);
        auto r = run(serial);
        expectAborted(r, DownloadOutcome::NoChips, NoChipsText);
        EXPECT_EQ(dialogs.beeps, 1);
        EXPECT_TRUE(window.hidden);
        EXPECT_EQ(serial.blocksAsked, 0);
    }
}

// A bad fifth block: the four good ones before it stay in store.txt, 1040 bytes.
TEST_F(DownloadTest, BadBlocksAbortAndStoreKeepsTheBlocksBeforeThem) {
    struct Case {
        const char* name;
        std::string bad;
        DownloadOutcome outcome;
        const char* text;
    } cases[] = {
        {"257 characters", std::string(255, 'x') + "\r\n", DownloadOutcome::IncompleteBlock,
         IncompleteBlockText},
        {"259 characters", std::string(257, 'x') + "\r\n", DownloadOutcome::IncompleteBlock,
         IncompleteBlockText},
        {"nothing", "", DownloadOutcome::IncompleteBlock, IncompleteBlockText},
        {"no CR LF", std::string(258, 'x'), DownloadOutcome::BlockEnd, BlockEndText},
        {"LF CR", std::string(256, 'x') + "\n\r", DownloadOutcome::BlockEnd, BlockEndText},
        // One of the two end characters wrong, the other right.
        {"CR missing", std::string(256, 'x') + "x\n", DownloadOutcome::BlockEnd, BlockEndText},
        {"LF missing", std::string(256, 'x') + "\rx", DownloadOutcome::BlockEnd, BlockEndText},
    };
    const std::vector<std::string> good = {goodBlock('a'), goodBlock('b'), goodBlock('c'),
                                           goodBlock('d')};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        test::writeFile(StoreFileName, PreviousStore);
        test::RecordingSerialControl serial;
        serial.replies = {handshake(2)};
        serial.replies.insert(serial.replies.end(), good.begin(), good.end());
        serial.replies.push_back(c.bad);
        serial.replies.push_back(goodBlock('e'));
        auto r = run(serial);
        expectAborted(r, c.outcome, c.text, storeOf(good));
        EXPECT_EQ(readFile(StoreFileName).size(), 1040u);
        EXPECT_EQ(dialogs.beeps, 0);
        EXPECT_FALSE(window.hidden);
        EXPECT_EQ(serial.blocksAsked, 5);
        EXPECT_EQ(serial.calls.back(), "portOpen 0");
    }
}

// Each block is in the file as soon as it has been received, not only when the file closes:
// a program killed during the transfer keeps what came.
TEST_F(DownloadTest, EachBlockIsInStoreAsSoonAsItArrives) {
    test::RecordingSerialControl serial;
    serial.replies = {handshake(1)};
    for (int j = 0; j < 128; ++j)
        serial.replies.push_back(goodBlock(static_cast<char>('A' + j % 26)));
    std::vector<size_t> sizes;
    serial.beforeReceive = [&] { sizes.push_back(readFile(StoreFileName).size()); };
    ASSERT_TRUE(run(serial).ok());
    ASSERT_EQ(sizes.size(), 129u);  // the handshake, then 128 blocks
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], (i == 0 ? 0 : i - 1) * 260) << i;
}

TEST_F(DownloadTest, APortThatCannotBeOpenedEndsLikeAHandshakeFailure) {
    test::RecordingSerialControl serial;
    serial.openError = "The serial port COM1 (/dev/ttyNone) could not be opened: No such file";
    auto r = run(serial);
    expectAborted(r, DownloadOutcome::SerialFailed,
                  *serial.openError + "\r\r\nThe download has been aborted.");
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(serial.calls.back(), "portOpen 0");
}

TEST_F(DownloadTest, ADeviceLostDuringTheBlocksEndsLikeAHandshakeFailure) {
    test::RecordingSerialControl serial;
    serial.replies = {handshake(1), goodBlock('a'), goodBlock('b')};
    serial.receiveError = "Receiving from the serial port COM1 (/dev/ttyUSB0) failed: gone";
    serial.receiveErrorAt = 4;  // the handshake, two blocks, then the device is gone
    auto r = run(serial);
    expectAborted(r, DownloadOutcome::SerialFailed,
                  *serial.receiveError + "\r\r\nThe download has been aborted.",
                  storeOf({goodBlock('a'), goodBlock('b')}));
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(serial.calls.back(), "portOpen 0");
}

TEST_F(DownloadTest, CaptionsNameThePort) {
    link.setPortBase(Com2Base);
    link.ComPortNumber = 2;
    test::RecordingSerialControl serial;
    run(serial);
    EXPECT_EQ(window.captions.front(), "Waiting for data from PIC via serial port 2F8h (COM2)");
    EXPECT_EQ(serial.calls[2], "portNumber 2");
    EXPECT_EQ(portText(Com1Base), "3F8h (COM1)");
}

TEST_F(DownloadTest, TwoChipsFromTheSimulatedUnitGiveTheRecordsInTimeOrder) {
    unitsim::SimulatedUnit unit({.seed = 3, .chips = 2, .position = 200, .rate = 0});
    unitsim::SimSerialControl serial(unit);
    window.keepProgress = true;
    auto r = run(serial);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(unit.blocksSent(), 256);
    EXPECT_FALSE(serial.isOpen());
    EXPECT_TRUE(dialogs.shown.empty());

    // Label3: 1 at the start, 2 from block 128, 3 after block 256; hidden at the end.
    ASSERT_EQ(window.label3History.size(), 3u);
    EXPECT_EQ(window.label3History[0].first, "1");
    EXPECT_EQ(window.label3History[1].first, "2");
    EXPECT_EQ(window.label3History[1].second, 127u);  // the bar stood at 127 before block 128
    EXPECT_EQ(window.label3History[2].first, "3");
    EXPECT_FALSE(window.label3Visible);
    // The bar during the transfer: 0, then 1..127, 0, 1..127, 0.
    std::vector<std::uint64_t> transfer(window.progressHistory.begin(),
                                        window.progressHistory.begin() + 257);
    std::vector<std::uint64_t> expected{0};
    for (int chip = 0; chip < 2; ++chip) {
        for (int j = 1; j < 128; ++j)
            expected.push_back(j);
        expected.push_back(0);
    }
    EXPECT_EQ(transfer, expected);
    EXPECT_EQ(window.label2, "EEPROM chips detected = 2");

    EXPECT_EQ(files.DFileName, EdName);
    EXPECT_EQ(files.PFileName, EpName);
    EXPECT_EQ(files.ViewPath, EdName);
    EXPECT_EQ(window.captions,
              (std::vector<std::string>{
                  "Waiting for data from PIC via serial port 3F8h (COM1)",
                  "Inputting data from PIC via serial port 3F8h (COM1)",
                  "Splitting binary data into numerical time sequence",
                  "Outputting data to " + EdName, "Outputting data to " + EpName,
                  "Finished outputting numerical data to " + EdName + " " + EpName}));
    EXPECT_TRUE(window.viewButtons);
    EXPECT_FALSE(window.startAndMain);
    EXPECT_TRUE(window.mainOnly);

    EXPECT_EQ(readFile(StoreFileName).size(), 256u * 260);
    auto one = crlfLines(readFile(Store1FileName));
    auto two = crlfLines(readFile(Store2FileName));
    EXPECT_EQ(one.size(), 10u);
    EXPECT_EQ(two.size(), 3266u);

    auto d = crlfLines(readFile(EdName));
    ASSERT_EQ(d.size(), 4u + 3276);
    EXPECT_EQ(d[0], "EEPROM chips installed = 2");
    EXPECT_EQ(d[1], "PIC Sample Rate = 1 minute");
    EXPECT_EQ(d[2], "");
    EXPECT_EQ(d[3], DownloadDColumnHeader);
    // Time order: the oldest record (11) first, the newest (10) last.
    for (int i = 0; i < 3276; ++i) {
        int k = (unit.oldestRecord() + i) % unit.recordCount();
        auto rec = unit.eepromRecord(k);
        std::string line = std::to_string(k + 1) + "\t";
        for (int v : rec)
            line += std::to_string(v) + "\t";
        ASSERT_EQ(d[4 + i], line) << i;
    }
    auto p = crlfLines(readFile(EpName));
    EXPECT_EQ(p.size(), 4u + 3276);
    EXPECT_EQ(p[0], d[0]);
    EXPECT_EQ(p[1], d[1]);
    EXPECT_EQ(p[3], PColumnHeader);
    EXPECT_EQ(p[4].substr(0, 3), "11\t");
}

TEST_F(DownloadTest, StartAgainAfterAnAbortMakesANewStampAndANewStore) {
    test::RecordingSerialControl failing;
    failing.replies = {handshake(1), goodBlock('a'), "short"};
    run(failing);
    EXPECT_EQ(readFile(StoreFileName), storeOf({goodBlock('a')}));
    clock.advance(61);
    unitsim::SimulatedUnit unit({.seed = 1, .chips = 1, .position = 0, .rate = 1});
    unitsim::SimSerialControl serial(unit);
    ASSERT_TRUE(run(serial).ok());
    EXPECT_EQ(files.DFileName, "NimbrelED 03Jul05 14-32-00.txt");
    EXPECT_EQ(readFile(StoreFileName).size(), 128u * 260);
    EXPECT_EQ(crlfLines(readFile(Store2FileName)).size(), 0u);
    auto d = crlfLines(readFile(files.DFileName));
    EXPECT_EQ(d[1], "PIC Sample Rate = 2 minutes");
    EXPECT_EQ(d[4].substr(0, 2), "1\t");
    EXPECT_EQ(d.back().substr(0, 5), "1638\t");
}

TEST_F(DownloadTest, AStoreFileThatCannotBeWrittenGoesToTheMessageWindowNamed) {
    struct Case {
        const char* name;
        void (*plant)();
    } cases[] = {
        {"a folder", [] { std::filesystem::create_directory(StoreFileName); }},
        {"a link to another file",
         [] {
             test::writeFile("victim.txt", "keep me\r\n");
             std::filesystem::create_symlink("victim.txt", StoreFileName);
         }},
        {"a dangling link", [] { std::filesystem::create_symlink("made-by-link", StoreFileName); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(StoreFileName);
        c.plant();
        failures.clear();
        failureDetails.clear();
        test::RecordingSerialControl serial;
        auto r = run(serial);
        EXPECT_EQ(r.outcome, DownloadOutcome::FileFailed);
        EXPECT_EQ(failures, std::vector<int>{ErrPathFileAccess});
        EXPECT_EQ(failureDetails, std::vector<std::string>{StoreFileName});
        EXPECT_TRUE(serial.calls.empty());
        EXPECT_TRUE(window.startAndMain);
        EXPECT_FALSE(exists(EdName));
        EXPECT_EQ(openFiles.openCount(), 0u);
    }
    EXPECT_EQ(readFile("victim.txt"), "keep me\r\n");
    EXPECT_FALSE(exists("made-by-link"));
}

}  // namespace
}  // namespace nimbrel
