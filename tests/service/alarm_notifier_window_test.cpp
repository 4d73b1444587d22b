// The desktop notifications of the alarms against a stand-in notification service on a private
// session bus: each change arrives as a Notify call (an alarm's next replacing its last), and
// where no service or no bus is there, a line on standard error says it instead.
#include "logdata/logdata_fixtures.h"
#include "service/alarm_notifier_ui.h"
#include "service/alarm_report.h"
#include "support/captured_stream.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;
using test::readFile;
using test::ScratchFolder;
using test::streamText;
using test::writeFile;

// Lets the event loop run until `c` holds, with a generous bound.
template <class Condition> bool eventually(Condition c) {
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::processEvents();
        if (c()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return c();
}

// The notifier's own connection to the test's bus, under a name of its own.
class PrivateBus : public test::PrivateBus {
  public:
    explicit PrivateBus(const std::filesystem::path& folder) : test::PrivateBus(folder) {
        static int count = 0;
        name_ = QString("alarm-test-%1").arg(++count);
        connection_ = connect(name_);
    }
    ~PrivateBus() { QDBusConnection::disconnectFromBus(name_); }
    QDBusConnection connection() const { return connection_; }

  private:
    QString name_;
    QDBusConnection connection_{QString()};
};

AlarmEvent event(AlarmChange change, double value) {
    return AlarmEvent{0, "frost", change, "temperature_c", value, {2003, 7, 5, 6, 10, 0}};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

TEST(AlarmNotifier, EachChangeArrivesAtTheNotificationService) {
    ScratchFolder folder;
    PrivateBus bus(folder.path());
    ASSERT_TRUE(bus.connection().isConnected()) << bus.address();
    const std::string record = (folder.path() / "notify.jsonl").string();
    Child standin = bus.notificationService(record);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record + ".ready"); }));

    std::FILE* err = std::tmpfile();
    AlarmNotifier notifier(bus.connection(), err);
    // Told from the alarms' own thread, shown from the window's.
    std::thread([&] { notifier.alarmChanged(event(AlarmChange::On, -1.5)); }).join();
    ASSERT_TRUE(eventually([&] { return lines(readFile(record)).size() == 1; }));
    // The service's answer to the first (its id) is on the way before the answer to a ping sent
    // after it: once the ping is answered, the events let the notifier take the id.
    bus.connection().call(QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.DBus.Peer", "Ping"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    notifier.alarmChanged(event(AlarmChange::Off, 3));
    ASSERT_TRUE(eventually([&] { return lines(readFile(record)).size() == 2; }));
    const auto calls = lines(readFile(record));
    EXPECT_EQ(calls[0], "{\"app\": \"Nimbrel\", \"replaces\": 0, \"icon\": \"dialog-warning\", "
                        "\"summary\": \"Alarm frost is on\", \"body\": \"temperature_c -1.5 at "
                        "06:10:00\", \"urgency\": 2, \"timeout\": 0, \"id\": 1}");
    EXPECT_EQ(calls[1], "{\"app\": \"Nimbrel\", \"replaces\": 1, \"icon\": \"dialog-warning\", "
                        "\"summary\": \"Alarm frost is off\", \"body\": \"temperature_c 3 at "
                        "06:10:00\", \"urgency\": 1, \"timeout\": -1, \"id\": 2}")
        << "the off replaces the on";
    std::fseek(err, 0, SEEK_END);
    EXPECT_EQ(std::ftell(err), 0) << "nothing on standard error while the service answers";
    std::fclose(err);
}

TEST(AlarmNotifier, ALineOnStandardErrorWhereNoServiceIs) {
    ScratchFolder folder;
    PrivateBus bus(folder.path());
    ASSERT_TRUE(bus.connection().isConnected());
    std::FILE* err = std::tmpfile();
    AlarmNotifier notifier(bus.connection(), err);
    notifier.alarmChanged(event(AlarmChange::On, -1.5));
    ASSERT_TRUE(eventually([&] { return !streamText(err).empty(); }));
    EXPECT_EQ(streamText(err), "alarm frost: on (temperature_c -1.5 at 06:10:00)\n");
    std::fclose(err);
}

TEST(AlarmNotifier, ALineOnStandardErrorWithoutABus) {
    std::FILE* err = std::tmpfile();
    AlarmNotifier notifier(QDBusConnection(QString("no-such-bus")), err);
    AlarmEvent silent{1, "silent", AlarmChange::On, "link-down", 300, {2003, 7, 5, 6, 10, 0}};
    notifier.alarmChanged(silent);
    notifier.alarmChanged(AlarmEvent{
        1, "silent", AlarmChange::Off, "link-down", std::nan(""), {2003, 7, 5, 6, 12, 0}});
    ASSERT_TRUE(eventually([&] { return lines(streamText(err)).size() == 2; }));
    EXPECT_EQ(streamText(err), "alarm silent: on (link-down for 300 seconds at 06:10:00)\n"
                               "alarm silent: off (link-down at 06:12:00)\n");
    std::fclose(err);
}

TEST(AlarmNotifier, TheTextsOfEachChange) {
    AlarmEvent e{0, "gale", AlarmChange::Repeat, "wind_kph", 71.5, {2003, 7, 5, 23, 1, 2}};
    EXPECT_EQ(alarmNotificationSummary(e), "Alarm gale is still on");
    EXPECT_EQ(alarmNotificationBody(e), "wind_kph 71.5 at 23:01:02");
    EXPECT_EQ(alarmChangeLine(e), "alarm gale: repeat (wind_kph 71.5 at 23:01:02)");
}

}  // namespace
}  // namespace nimbrel
