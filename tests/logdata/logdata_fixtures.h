#pragma once
// Shared pieces of the data-file tests: a scratch folder made current for the test, a serial
// control that records every call and answers from a script, and a window sink that records
// what the download shows.
#include "logdata/download.h"
#include "platform/serial_control.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

// Makes a fresh folder the current one for the test's life; bare file names land there.
class ScratchFolder {
  public:
    ScratchFolder() {
        old_ = std::filesystem::current_path();
        std::string templ =
            (std::filesystem::temp_directory_path() / "nimbrel-logdata-XXXXXX").string();
        char* made = ::mkdtemp(templ.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path old_, path_;
};

inline std::string readFile(const std::string& path) {
    return fileBytes(path);
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The data lines of the live D file at `path`: past its four head lines, its trailer left out.
inline std::vector<std::string> liveDataLines(const std::string& path) {
    std::vector<std::string> data;
    auto lines = crlfLines(readFile(path));
    for (size_t i = 4; i < lines.size(); ++i)
        if (lines[i].rfind("Recording ended at ", 0) != 0) data.push_back(lines[i]);
    return data;
}

// An export's table as it was before the derived readings' columns followed the source: each
// CR LF line without its last `derivedColumns` fields (numbers and words, never quoted).
inline std::string withoutDerivedColumns(const std::string& table, size_t derivedColumns) {
    std::string out;
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find("\r\n", at);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(at, end - at);
        for (size_t k = 0; k < derivedColumns; ++k) {
            const size_t comma = line.rfind(',');
            if (comma == std::string::npos) break;
            line.erase(comma);
        }
        out += line;
        if (end < table.size()) out += "\r\n";
        at = end + 2;
    }
    return out;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Records each call as text ("replyLength 12", "send G", "receive") and answers receives from
// a queue; an empty queue answers nothing (a unit that does not answer).
class RecordingSerialControl : public SerialControl {
  public:
    void setReplyLength(std::int32_t n) override { log("replyLength " + std::to_string(n)); }
    void setS1(std::int32_t v) override { log("S1 " + std::to_string(v)); }
    void setPortNumber(std::int16_t c) override { log("portNumber " + std::to_string(c)); }
    void setBaudRate(std::int32_t b) override { log("baudRate " + std::to_string(b)); }
    void setDataBits(std::int32_t b) override { log("dataBits " + std::to_string(b)); }
    void setS2(std::int32_t v) override { log("S2 " + std::to_string(v)); }
    void setS3(std::int32_t v) override { log("S3 " + std::to_string(v)); }
    void setS4(bool v) override { log(std::string("S4 ") + (v ? "true" : "false")); }
    void setS5(bool v) override { log(std::string("S5 ") + (v ? "true" : "false")); }
    void setS6(std::int16_t v) override { log("S6 " + std::to_string(v)); }
    void setPortOpen(std::int32_t open) override {
        log("portOpen " + std::to_string(open));
        if (open && openError) throw SerialControlError(*openError);
    }
    void M1() override { log("M1"); }
    void send(const std::string& text) override {
        log("send " + text);
        if (text == "B") ++blocksAsked;
    }
    std::string receive() override {
        log("receive");
        if (beforeReceive) beforeReceive();
        if (receiveError && ++receives == receiveErrorAt) throw SerialControlError(*receiveError);
        if (replies.empty()) return {};
        std::string r = replies.front();
        replies.pop_front();
        return r;
    }

    std::vector<std::string> calls;
    std::deque<std::string> replies;
    std::optional<std::string> openError;
    // The serial layer fails on receive number receiveErrorAt (counted from 1).
    std::optional<std::string> receiveError;
    int receiveErrorAt = 0, receives = 0;
    int blocksAsked = 0;
    std::function<void()> beforeReceive;  // called at each receive, before it answers

  private:
    void log(std::string call) { calls.push_back(std::move(call)); }
};

// Records the download window's state as the download leaves it, and the history of Label3
// and of the progress bar.
class RecordingDownloadWindow : public DownloadWindow {
  public:
    void setProgressMaximum(std::uint64_t m) override { progressMaximum = m; }
    void setProgressValue(std::uint64_t v) override {
        progress = v;
        if (keepProgress) progressHistory.push_back(v);
    }
    void setStatusCaption(const std::string& t) override {
        caption = t;
        captions.push_back(t);
    }
    void showViewButtons() override {
        viewButtons = true;
        mainOnly = true;
    }
    void setLabel2(const std::string& t) override { label2 = t; }
    void setLabel3(const std::string& t) override {
        label3 = t;
        label3History.push_back({t, progress});
    }
    void setLabel3Visible(bool v) override { label3Visible = v; }
    void setStatusVisible(bool v) override { statusVisible = v; }
    void setStartAndMainVisible(bool v) override {
        startAndMain = v;
        mainOnly = v;
    }
    void setViewButtonsVisible(bool v) override { viewButtons = v; }
    void setWaitCursor(bool w) override { waitCursor = w; }
    void hideWindow() override { hidden = true; }

    std::uint64_t progressMaximum = 0, progress = 0;
    bool keepProgress = false;
    std::vector<std::uint64_t> progressHistory;
    std::string caption, label2, label3 = "0";
    std::vector<std::string> captions;
    std::vector<std::pair<std::string, std::uint64_t>> label3History;
    // startAndMain: CmdStart and Main; mainOnly: Main (shown with the view buttons too).
    bool label3Visible = false, statusVisible = true, startAndMain = true, mainOnly = true;
    bool viewButtons = false, waitCursor = false, hidden = false;
};

}  // namespace nimbrel::test
