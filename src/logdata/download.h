#pragma once
// The EEPROM download of the download window's Start button: the handshake and the block
// transfer through the serial control into "store.txt", then the reassembly into
// "store1.txt", "store2.txt" and the download D file, and its compilation into the P file.
// Window-free: the window and nimbrel-tools run the same sequence over their own sinks.
#include "logdata/compile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nimbrel {

class Clock;
class Dialogs;
class FileTable;
class SerialControl;
struct FileNames;
struct LinkState;
struct MessageState;

// The seven letters with which the unit begins its handshake reply.
inline constexpr const char* UnitIdWord = "NIMBREL";
inline constexpr int HandshakeLength = 12;
inline constexpr int BlockLength = 258;  // 256 data bytes and the unit's CR LF
inline constexpr int BlocksPerChip = 128;

inline constexpr const char* StartCaption = "Click Start button to start download from PIC unit";
inline constexpr const char* ChipCountUnknownCaption = "EEPROM chip count unknown yet";
inline constexpr const char* WaitingCaptionPrefix = "Waiting for data from PIC via serial port ";
inline constexpr const char* InputtingCaptionPrefix = "Inputting data from PIC via serial port ";
inline constexpr const char* ChipsDetectedPrefix = "EEPROM chips detected = ";
inline constexpr const char* SplittingCaption =
    "Splitting binary data into numerical time sequence";
inline constexpr const char* OutputtingCaptionPrefix = "Outputting data to ";

extern const char* const HandshakeFailureText;
extern const char* const NoChipsText;
extern const char* const IncompleteBlockText;
extern const char* const BlockEndText;
extern const char* const DownloadAbortedEnding;  // CR CR LF "The download has been aborted."

// The download window as the download drives it. Every caption change is repainted at once.
class DownloadWindow : public CompileProgress {
  public:
    virtual void setLabel2(const std::string& text) = 0;
    virtual void setLabel3(const std::string& text) = 0;
    virtual void setLabel3Visible(bool visible) = 0;
    virtual void setStatusVisible(bool visible) = 0;  // RecordingText
    virtual void setStartAndMainVisible(bool visible) = 0;
    virtual void setViewButtonsVisible(bool visible) = 0;
    virtual void setWaitCursor(bool wait) = 0;
    virtual void hideWindow() = 0;
};

struct DownloadContext {
    StationData& station;
    const Calibration& calibration;
    FileNames& files;
    FileTable& openFiles;
    MessageState& messages;
    const LinkState& link;
    const Clock& clock;
    Dialogs& dialogs;  // the error boxes and the beep
    SerialControl& serial;
    DownloadWindow& window;
    std::function<void(const Failure&)> reportFailure;  // file failures: the message window
};

enum class DownloadOutcome {
    Finished,
    HandshakeFailed,
    NoChips,
    IncompleteBlock,
    BlockEnd,
    SerialFailed,   // the serial layer itself failed; shown like the handshake failure
    FileFailed,     // a working file failed; reported in the message window
    CompileFailed,  // the D file stands, the compilation reported its failure
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Finished;
    std::string message;  // the text of the error box, or the failure's description
    int chips = 0;
    int c9 = 0;
    long logPosition = 0;
    bool ok() const { return outcome == DownloadOutcome::Finished; }
};

// What the handshake reply says.
struct Handshake {
    bool valid = false;  // begins with UnitIdWord and is 12 characters or more
    int chips = 0;       // a character 8 that is not a digit counts 0
    int c9 = 0;
    long logPosition = 0;  // 32768 c10 + 256 c11 + c12
};
Handshake readHandshake(const std::string& reply);
// The handshake when the first reply did not begin with the identification word: bytes of the
// live stream that were on their way when "G" went out are skipped, and the reply is read on
// to its 12 characters. Returns what was received when no identification word came.
std::string alignedHandshake(SerialControl& s, std::string got);

// "3F8h (COM1)" or "2F8h (COM2)": PortBase in hexadecimal and the COM name.
std::string portText(int portBase);

// The Click of CmdStart, from its first step to the end of the compilation.
DownloadResult runDownload(DownloadContext& c);

}  // namespace nimbrel
