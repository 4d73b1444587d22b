#include "logdata/download.h"

#include "logdata/data_files.h"
#include "logdata/reassembly.h"
#include "message/message_response.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/serial_control.h"
#include "station/numbers.h"
#include "station/unit_link.h"

#include <memory>
#include <string_view>

namespace nimbrel {

const char* const HandshakeFailureText =
    "Handshake message not received from PIC.\r\r\n"
    "Check that the PIC is connected and running!\r\r\n"
    "The download has been aborted.\r\r\n"
    "If this situation persists, press switch S3 on the Nimbrel PCB. This stores the current "
    "sampling count and then reboots the PIC without data being lost. "
    "The reason for the fault could be to do with the PIC not receiving the download handshake "
    "due to a corruption problem with the Baud-setting flags. It occurred twice during long-term "
    "field tests with the prototype, for reasons "
    "that could not be found. This reboot technique should solve the problem, unless it is to do "
    "with a cable fault in some way.";
const char* const NoChipsText = "You do not appear to have any EEPROM chips installed\r\r\n"
                                "Download has been aborted\r\r\n";
const char* const IncompleteBlockText =
    "For some reason a complete block of data has not been received.\r\r\n"
    "The download has been aborted";
const char* const BlockEndText = "<CR> + <LF> not received at the end of a block.\r\r\n"
                                 "The download has been aborted.";
const char* const DownloadAbortedEnding = "\r\r\nThe download has been aborted.";

Handshake readHandshake(const std::string& reply) {
    Handshake h;
    const std::string_view id = UnitIdWord;
    h.valid = reply.size() >= static_cast<size_t>(HandshakeLength) &&
              reply.compare(0, id.size(), id) == 0;
    if (!h.valid) return h;
    char digit = reply[7];
    h.chips = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    auto code = [&](int i) { return static_cast<long>(static_cast<unsigned char>(reply[i])); };
    h.c9 = static_cast<int>(code(8));
    h.logPosition = 32768 * code(9) + 256 * code(10) + code(11);
    return h;
}

std::string alignedHandshake(SerialControl& s, std::string got) {
    constexpr size_t MaxLeadingBytes = 64;  // more than a frame of the live stream
    while (got.find(UnitIdWord) == std::string::npos && got.size() < MaxLeadingBytes) {
        std::string more = s.receive();
        if (more.empty()) break;
        got += more;
    }
    const size_t at = got.find(UnitIdWord);
    if (at == std::string::npos) return got;
    std::string reply = got.substr(at);
    while (reply.size() < static_cast<size_t>(HandshakeLength)) {
        std::string more = s.receive();
        if (more.empty()) break;
        reply += more;
    }
    return reply;
}

std::string portText(int portBase) {
    return hexText(portBase) + "h " + (portBase == Com1Base ? "(COM1)" : "(COM2)");
}

namespace {

// Line by line progress over a text of CR LF lines: the characters so far, line ends not
// counted.
void lineProgress(CompileProgress& progress, std::string_view text) {
    progress.setProgressMaximum(text.size());
    progress.setProgressValue(0);
    std::uint64_t copied = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        copied += end - start;
        progress.setProgressValue(copied);
        start = end + 2;
    }
}

void writeWorkingFile(FileTable& files, const char* name, const std::string& text) {
    TextOutput out(files, name, TextOutput::Mode::Atomic);
    out.write(text);
    out.commit();
}

class Download {
  public:
    explicit Download(DownloadContext& c) : c_(c), w_(c.window) {}

    DownloadResult run() {
        FileNames& f = c_.files;
        c_.messages.MessageDetail.clear();
        w_.setLabel3("1");
        w_.setViewButtonsVisible(false);
        w_.setProgressMaximum(BlocksPerChip + 1);
        w_.setProgressValue(0);

        try {
            f.FileStamp = FreshFileStamp(c_.clock, f.MonthNames, [](const std::string& s) {
                return plainFileAt(downloadDFileName(s)) || plainFileAt(downloadPFileName(s));
            });
        } catch (const Failure& failure) {
            return fileFailure(failure);
        }
        f.DFileName = downloadDFileName(f.FileStamp);
        f.PFileName = downloadPFileName(f.FileStamp);

        const std::string port = portText(c_.link.PortBase);
        w_.setStatusCaption(WaitingCaptionPrefix + port);
        w_.setStatusVisible(true);

        try {
            c_.messages.MessageDetail = StoreFileName;
            // Made anew before the handshake and written in place, block by block: a download
            // that fails keeps the blocks received so far (none: an empty file).
            store_ =
                std::make_unique<TextOutput>(c_.openFiles, StoreFileName, TextOutput::Mode::Direct);
            c_.messages.MessageDetail.clear();
        } catch (const Failure& failure) {
            return fileFailure(failure);
        }
        w_.setStartAndMainVisible(false);
        w_.setWaitCursor(true);

        std::string reply;
        try {
            SerialControl& s = c_.serial;
            s.setReplyLength(HandshakeLength);
            s.setS1(1);
            s.setPortNumber(static_cast<std::int16_t>(c_.link.ComPortNumber));
            s.setBaudRate(9600);
            s.setDataBits(8);
            s.setS2(3);
            s.setS3(1);
            s.setS4(false);
            s.setS5(false);
            s.setS6(5);
            portOpened_ = true;
            s.setPortOpen(1);
            s.M1();
            s.send("G");
            reply = s.receive();
            // Live bytes still on their way when "G" went out may come before the answer,
            // which begins at the identification word. A unit that said nothing is not
            // waited for a second time.
            if (!reply.empty() &&
                reply.compare(0, std::string_view(UnitIdWord).size(), UnitIdWord) != 0)
                reply = alignedHandshake(s, reply);
        } catch (const SerialControlError& e) {
            return abort(DownloadOutcome::SerialFailed,
                         e.what() + std::string(DownloadAbortedEnding), true);
        }

        const Handshake h = readHandshake(reply);
        result_.chips = h.chips;
        result_.c9 = h.c9;
        result_.logPosition = h.logPosition;
        if (!h.valid) return abort(DownloadOutcome::HandshakeFailed, HandshakeFailureText, true);
        if (h.chips == 0) {
            DownloadResult r = abort(DownloadOutcome::NoChips, NoChipsText, true);
            w_.hideWindow();
            return r;
        }

        try {
            c_.serial.setReplyLength(BlockLength);
            c_.serial.setS5(true);
            c_.serial.setS6(2);
            w_.setStatusCaption(InputtingCaptionPrefix + port);
            w_.setLabel2(ChipsDetectedPrefix + std::to_string(h.chips));
            w_.setLabel3Visible(true);

            int chip = 1;
            const int blocks = BlocksPerChip * h.chips;
            for (int j = 1; j <= blocks; ++j) {
                c_.serial.send("B");
                std::string block = c_.serial.receive();
                if (block.size() != static_cast<size_t>(BlockLength)) {
                    return abort(DownloadOutcome::IncompleteBlock, IncompleteBlockText, false);
                }
                if (block[BlockLength - 2] != '\r' || block[BlockLength - 1] != '\n') {
                    return abort(DownloadOutcome::BlockEnd, BlockEndText, false);
                }
                if (j % BlocksPerChip == 0) {
                    ++chip;
                    w_.setLabel3(std::to_string(chip));
                }
                w_.setProgressValue(static_cast<std::uint64_t>(j % BlocksPerChip));
                store_->writeLine(block);
                store_->flush();
            }
            closePort();
            store_->commit();
            store_.reset();
        } catch (const SerialControlError& e) {
            return abort(DownloadOutcome::SerialFailed,
                         e.what() + std::string(DownloadAbortedEnding), true);
        } catch (const Failure& failure) {
            return fileFailure(failure);
        }
        w_.setWaitCursor(false);
        w_.setLabel3Visible(false);

        return reassemble(h);
    }

  private:
    DownloadResult reassemble(const Handshake& h) {
        FileNames& f = c_.files;
        try {
            w_.setStatusCaption(SplittingCaption);
            c_.messages.MessageDetail = StoreFileName;
            const std::string store = readWholeFile(c_.openFiles, StoreFileName);
            w_.setProgressMaximum(store.size());
            w_.setProgressValue(0);
            const ReassembledLog log = reassembleLog(
                store, h.logPosition, [&](std::uint64_t v) { w_.setProgressValue(v); });
            c_.messages.MessageDetail = Store1FileName;
            writeWorkingFile(c_.openFiles, Store1FileName, log.store1);
            c_.messages.MessageDetail = Store2FileName;
            writeWorkingFile(c_.openFiles, Store2FileName, log.store2);

            w_.setStatusCaption(OutputtingCaptionPrefix + f.DFileName);
            c_.messages.MessageDetail = f.DFileName;
            TextOutput d(c_.openFiles, f.DFileName, TextOutput::Mode::Atomic);
            d.write(downloadDHeader(h.chips, h.c9));
            if (!log.store2.empty()) {
                lineProgress(w_, log.store2);
                d.write(log.store2);
            }
            lineProgress(w_, log.store1);
            d.write(log.store1);
            d.commit();
            c_.messages.MessageDetail.clear();
        } catch (const Failure& failure) {
            return fileFailure(failure);
        }

        w_.setStatusCaption(OutputtingCaptionPrefix + f.PFileName);
        f.ViewPath = f.DFileName;
        CompileContext cc{c_.station, c_.calibration,   f,  c_.openFiles,
                          w_,         c_.reportFailure, {}, &c_.messages};
        if (!CompileIt(cc)) {
            result_.outcome = DownloadOutcome::CompileFailed;
            w_.setStartAndMainVisible(true);
            return result_;
        }
        result_.outcome = DownloadOutcome::Finished;
        return result_;
    }

    void closePort() {
        if (!portOpened_) return;
        portOpened_ = false;
        try {
            c_.serial.setPortOpen(0);
        } catch (const SerialControlError&) {
            // The port is being given up; nothing more can be done with it.
        }
    }

    // Closes the port and "store.txt" (which keeps the blocks written so far) and gives the
    // window back.
    void endTransfer() {
        closePort();
        store_.reset();
        w_.setWaitCursor(false);
        w_.setStartAndMainVisible(true);
    }

    DownloadResult abort(DownloadOutcome outcome, const std::string& text, bool beep) {
        endTransfer();
        if (beep) c_.dialogs.beep();
        c_.dialogs.message(text, Buttons::Ok, Icon::Critical);
        result_.outcome = outcome;
        result_.message = text;
        return result_;
    }

    DownloadResult fileFailure(const Failure& failure) {
        endTransfer();
        result_.outcome = DownloadOutcome::FileFailed;
        result_.message = failure.description();
        // The message names the file whose operation failed.
        if (!failure.path().empty()) c_.messages.MessageDetail = failure.path();
        if (c_.reportFailure) c_.reportFailure(failure);
        c_.messages.MessageDetail.clear();
        return result_;
    }

    DownloadContext& c_;
    DownloadWindow& w_;
    std::unique_ptr<TextOutput> store_;
    bool portOpened_ = false;
    DownloadResult result_;
};

}  // namespace

DownloadResult runDownload(DownloadContext& c) {
    return Download(c).run();
}

}  // namespace nimbrel
