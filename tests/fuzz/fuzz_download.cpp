// libFuzzer target: the EEPROM download on any bytes from the unit: the handshake, the blocks,
// the reassembly and the compilation of the download D file. The download ends finished or with
// one clear outcome, leaves no file open and, when finished, stands with its D and P files.
#include "fuzz_support.h"
#include "logdata/data_files.h"
#include "logdata/download.h"
#include "logdata/reassembly.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/serial_control.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

using namespace nimbrel;

namespace {

// The unit as the input plays it. Byte 0 chooses how: bit 0 set sends every block whole
// (256 data bytes cycled from the input, then CR LF) except the one bit 1 picks to spoil; bit 0
// clear hands the input over as it comes, up to the reply length at a time. Bit 6 makes the
// port fail to open, bit 7 the serial layer fail at a receive. Bytes 1 to 12 are the handshake
// reply.
class UnitFromInput : public SerialControl {
  public:
    UnitFromInput(std::uint8_t mode, std::string_view handshake, std::string_view rest)
        : mode_(mode), handshake_(handshake), rest_(rest) {}

    void setReplyLength(std::int32_t n) override { replyLength_ = n; }
    void setS1(std::int32_t) override {}
    void setPortNumber(std::int16_t) override {}
    void setBaudRate(std::int32_t) override {}
    void setDataBits(std::int32_t) override {}
    void setS2(std::int32_t) override {}
    void setS3(std::int32_t) override {}
    void setS4(bool) override {}
    void setS5(bool) override {}
    void setS6(std::int16_t) override {}
    void setPortOpen(std::int32_t open) override {
        if (open && (mode_ & 0x40)) throw SerialControlError("COM2 cannot be opened");
    }
    void M1() override {}
    void send(const std::string& text) override {
        if (text == "B") ++blocks_;
    }
    std::string receive() override {
        ++receives_;
        if ((mode_ & 0x80) && receives_ == 2 + (rest_.size() % 64)) {
            throw SerialControlError("COM2 stopped answering");
        }
        if (blocks_ == 0) {
            // The handshake reply first; asked again before any block, the unit goes on
            // with the bytes that follow it.
            if (handshakeGiven_) return take();
            handshakeGiven_ = true;
            return std::string(handshake_.substr(0, replyLength_));
        }
        if (mode_ & 1) {
            std::string block(BlockDataBytes, '\0');
            for (int i = 0; i < BlockDataBytes && !rest_.empty(); ++i)
                block[i] =
                    rest_[(static_cast<size_t>(blocks_) * BlockDataBytes + i) % rest_.size()];
            block += "\r\n";
            if ((mode_ & 2) && blocks_ == 1 + static_cast<int>(rest_.size() % 300))
                block.resize(rest_.size() % BlockLength);
            return block;
        }
        return take();
    }

  private:
    // The next bytes of the input, up to the reply length.
    std::string take() {
        std::string part(rest_.substr(0, static_cast<size_t>(replyLength_)));
        rest_.remove_prefix(part.size());
        return part;
    }
    bool handshakeGiven_ = false;
    std::uint8_t mode_;
    std::string_view handshake_;
    std::string_view rest_;
    std::int32_t replyLength_ = 0;
    int blocks_ = 0;
    size_t receives_ = 0;
};

class QuietWindow : public DownloadWindow {
  public:
    void setProgressMaximum(std::uint64_t m) override { maximum = m; }
    void setProgressValue(std::uint64_t v) override {
        if (v > maximum) std::abort();  // the bar never runs past its end
    }
    void setStatusCaption(const std::string&) override {}
    void showViewButtons() override { viewButtons = true; }
    void setLabel2(const std::string&) override {}
    void setLabel3(const std::string&) override {}
    void setLabel3Visible(bool) override {}
    void setStatusVisible(bool) override {}
    void setStartAndMainVisible(bool) override {}
    void setViewButtonsVisible(bool v) override { viewButtons = v; }
    void setWaitCursor(bool) override {}
    void hideWindow() override {}
    std::uint64_t maximum = 0;
    bool viewButtons = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fuzz::InScratchFolder here("fuzz-download");
    for (const auto& e : std::filesystem::directory_iterator("."))
        std::filesystem::remove(e.path());

    const std::uint8_t mode = data[0];
    std::string handshake(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 12));
    // At most one chip, so that one run stays short; any other character stays as it came.
    if (handshake.size() > 7 && handshake[7] >= '2' && handshake[7] <= '9')
        handshake[7] = static_cast<char>('0' + (handshake[7] - '0') % 2);
    const std::string_view rest =
        size > 13 ? fuzz::asText(data + 13, size - 13) : std::string_view();

    StationData station;
    Calibration calibration;
    FileNames files;
    files.MonthNames = standardMonthNames();
    FileTable openFiles;
    MessageState messages;
    LinkState link;
    link.ComPortNumber = 2;
    FakeClock clock;
    fuzz::QuietDialogs dialogs;
    UnitFromInput unit(mode, handshake, rest);
    QuietWindow window;
    int failures = 0;
    DownloadContext c{.station = station,
                      .calibration = calibration,
                      .files = files,
                      .openFiles = openFiles,
                      .messages = messages,
                      .link = link,
                      .clock = clock,
                      .dialogs = dialogs,
                      .serial = unit,
                      .window = window,
                      .reportFailure = [&](const Failure&) { ++failures; }};
    const DownloadResult r = runDownload(c);

    if (openFiles.openCount() != 0) std::abort();
    // The handshake the download saw: the same unit asked for it alone.
    Handshake h;
    try {
        UnitFromInput again(mode, handshake, rest);
        again.setReplyLength(HandshakeLength);
        again.send("G");
        std::string reply = again.receive();
        // A unit that said nothing is not asked a second time, as the download does.
        if (!reply.empty() &&
            reply.compare(0, std::string_view(UnitIdWord).size(), UnitIdWord) != 0)
            reply = alignedHandshake(again, reply);
        h = readHandshake(reply);
    } catch (const SerialControlError&) {
        if (r.outcome != DownloadOutcome::SerialFailed) std::abort();
    }
    switch (r.outcome) {
    case DownloadOutcome::Finished:
        if (!h.valid || h.chips == 0 || failures != 0 || !window.viewButtons) std::abort();
        if (!fileExists(files.DFileName) || !fileExists(files.PFileName)) std::abort();
        if (std::filesystem::file_size(StoreFileName) !=
            static_cast<std::uintmax_t>(h.chips) * BlocksPerChip * (BlockLength + 2))
            std::abort();
        break;
    case DownloadOutcome::HandshakeFailed:
        if (h.valid || dialogs.boxes != 1) std::abort();
        break;
    case DownloadOutcome::NoChips:
        if (!h.valid || h.chips != 0 || dialogs.boxes != 1) std::abort();
        break;
    case DownloadOutcome::IncompleteBlock:
    case DownloadOutcome::BlockEnd:
    case DownloadOutcome::SerialFailed:
        if (dialogs.boxes != 1 || r.message.empty()) std::abort();
        if (fileExists(files.DFileName)) std::abort();
        break;
    case DownloadOutcome::FileFailed:
    case DownloadOutcome::CompileFailed:
        if (failures != 1) std::abort();
        break;
    }
    return 0;
}
