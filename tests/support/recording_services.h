#pragma once
// WindowServices for window tests: records what a window asks for; the serial control, the help
// file path and the live poll are whatever the test sets.
#include "message/window_services.h"
#include "platform/failure.h"
#include "platform/serial_control.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel::test {

struct RecordingServices : WindowServices {
    void reportFailure(const Failure& failure) override {
        failures.push_back(failure.number());
        if (onFailure) onFailure(failure);
    }
    void saveSettings() override { ++saves; }
    void showInEditor(const std::string& path) override { edited.push_back(path); }
    std::string helpFilePath(const std::string& name) override {
        return helpPath ? helpPath(name) : name;
    }
    std::unique_ptr<SerialControl> makeSerialControl() override {
        return serialControl ? serialControl() : nullptr;
    }
    bool mayTakePort() override { return mayTake ? mayTake() : true; }
    bool pollLive() override {
        ++polls;
        return poll ? poll() : false;
    }

    std::vector<int> failures;
    std::vector<std::string> edited;
    int saves = 0, polls = 0;
    std::function<void(const Failure&)> onFailure;
    std::function<std::string(const std::string&)> helpPath;
    std::function<std::unique_ptr<SerialControl>()> serialControl;
    std::function<bool()> poll;
    std::function<bool()> mayTake;
};

}  // namespace nimbrel::test
