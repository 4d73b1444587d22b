// The desktop program's alarms under a real X server with a window manager: a private session
// bus with a stand-in notification service, the program started on it, and its notifications
// arriving there: an idle station's before Run, a frost rule's after it.
#include "logdata/logdata_fixtures.h"
#include "service/station_file.h"
#include "support/eventually.h"
#include "support/private_bus.h"
#include "support/shell_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;
using test::eventually;
using test::readFile;
using test::shell;

TEST(DesktopAlarms, NotificationsArriveAtTheDesktopsService) {
    const std::string build = NIMBREL_BUILD_DIR;
    if (!std::getenv("DISPLAY") || ::access("/usr/bin/xdotool", X_OK) != 0 ||
        ::access((build + "/nimbrel").c_str(), X_OK) != 0 || !test::PrivateBus::available())
        GTEST_SKIP() << "needs an X server with a window manager: scripts/with-desktop";
    test::ScratchFolder folder;
    test::PrivateBus bus(folder.path());
    const std::string record = (folder.path() / "notify.jsonl").string();
    Child service = bus.notificationService(record);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record + ".ready"); }));
    Child unit = Child::start({build + "/nimbrel-unit-sim", "--seed", "5"});
    const std::string pty = unit.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    test::writeFile((folder.path() / StationFileName).string(),
                    "[alarm idle]\nwhen = no-poll\nfor = 1\n"
                    "[alarm frost]\nreading = temperature_c\nbelow = 100\n");
    Child nimbrel =
        Child::start({"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                      build + "/nimbrel", "--folder", folder.path().string(), "--com2", pty});
    // Not polling yet: the idle alarm.
    ASSERT_TRUE(eventually([&] {
        return readFile(record).find("\"summary\": \"Alarm idle is on\"") != std::string::npos;
    })) << readFile(record);
    // Run: the polls clear it, and the frost rule judges them.
    const std::string window = shell("timeout 20 xdotool search --sync --onlyvisible --name "
                                     "'^VOK HALVORA V1\\.0 27JUN03$' | head -1");
    ASSERT_FALSE(window.empty()) << "no main window";
    shell("xdotool windowactivate --sync " + window +
          " >/dev/null 2>&1; xdotool mousemove --window " + window + " 232 424 click 1");
    ASSERT_TRUE(eventually([&] {
        const std::string r = readFile(record);
        return r.find("\"summary\": \"Alarm frost is on\"") != std::string::npos &&
               r.find("\"summary\": \"Alarm idle is off\"") != std::string::npos;
    })) << readFile(record);
    EXPECT_NE(readFile(record).find("\"body\": \"temperature_c "), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
