#pragma once
// The directory window on a folder of data files, with scripted dialogs and the owner's
// callbacks recorded. The process works in the folder, as the program works in its own.
#include "browser/browser_state.h"
#include "browser/browser_window.h"
#include "logdata/data_files.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "support/recording_services.h"
#include "support/scripted_dialogs.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

inline constexpr const char* LiveP = "NimbrelLP 03Jul05 14-30-59.txt";
inline constexpr const char* LiveD = "NimbrelLD 03Jul05 14-30-59.txt";
inline constexpr const char* DownloadD = "NimbrelED 01Jan04 00-00-00.txt";
inline constexpr const char* DownloadP = "NimbrelEP 01Jan04 00-00-00.txt";

// A folder of its own for each test and process (ctest runs tests side by side), made the
// current folder while the test runs.
struct WorkFolder {
    WorkFolder() {
        base = std::filesystem::path(::testing::TempDir()) /
               ("nimbrel-dir-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(base / "data");
        std::filesystem::create_directories(base / "logs" / "old");
        for (const char* name : {LiveP, LiveD, DownloadD, DownloadP, "other.txt"})
            std::ofstream(base / "data" / name) << "line\r\n";
        old = std::filesystem::current_path();
        std::filesystem::current_path(base);
    }
    ~WorkFolder() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(base);
    }
    std::filesystem::path base, old;
};

class DirFixture : public ::testing::Test {
  protected:
    DirFixture() {
        services.onFailure = [this](const Failure&) {
            failureDetails.push_back(messages.MessageDetail);
        };
        QObject::connect(&window, &NimbrelDir::reviseCompileRequested,
                         [this](const std::string& name) { compiled.push_back(name); });
        QObject::connect(&window, &NimbrelDir::graphFileRequested, [this] {
            ++graphs;
            visibleAtGraph = window.isVisible();
        });
    }

    std::string data() const { return (work.base / "data").string(); }
    std::string readFile(const std::string& name) const {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Opens the browser on the data folder as the Directory button would after start-up.
    void openOnData() {
        window.setDirPath(data());
        browser.HistoryDrive[1] = data();
        window.DirClick();
    }
    QListWidgetItem* listed(const std::string& name) {
        auto found = window.File1->findItems(QString::fromStdString(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < window.File1->count(); ++i)
            names.push_back(window.File1->item(i)->text().toStdString());
        return names;
    }
    // A mouse click (or double-click) on a listed file.
    void clickFile(const std::string& name, bool twice = false) {
        QListWidgetItem* item = listed(name);
        ASSERT_NE(item, nullptr) << name << " is not listed";
        window.File1->scrollToItem(item);
        const QPoint at = window.File1->visualItemRect(item).center();
        QTest::mouseClick(window.File1->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(window.File1->viewport(), Qt::LeftButton, {}, at);
    }

    WorkFolder work;  // first: the window starts in the current folder
    BrowserState browser;
    MessageState messages;
    FileNames files;
    FileTable openFiles;
    ScriptedDialogs dialogs;
    RecordingServices services;
    NimbrelDir window{browser, messages, files, openFiles, dialogs, services};

    std::vector<int>& failures = services.failures;
    std::vector<std::string>& edited = services.edited;
    int& saves = services.saves;
    std::vector<std::string> failureDetails, compiled;
    int graphs = 0;
    bool visibleAtGraph = true;
};

}  // namespace nimbrel::test
