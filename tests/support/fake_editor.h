/*
 * Stands in for the editor launcher: each path asked for is recorded, even when `fail` makes the
 * start report "no editor".
 */
#pragma once
#include "platform/editor.h"

#include <string>
#include <vector>

namespace nimbrel::test {

class FakeEditor : public EditorLauncher {
  public:
    bool start(const std::string& path, std::string& why) override {
        started.push_back(path);
        if (fail) why = "no editor";
        return !fail;
    }
    std::vector<std::string> started;
    bool fail = false;
};

}  // namespace nimbrel::test
