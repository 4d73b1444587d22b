#pragma once
// A D-Bus session bus of the test's own (dbus-daemon on a socket in the test's folder, starting
// no service by itself), and the stand-in notification service that records each Notify call.
#include "support/child_process.h"

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

namespace nimbrel::test {

class PrivateBus {
  public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        const std::string conf = (folder / "bus.conf").string();
        std::ofstream(conf)
            << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_ = Child::start({"/usr/bin/dbus-daemon", "--config-file=" + conf,
                                "--print-address=1", "--nofork", "--nopidfile"});
        address_ = daemon_.readLine();
    }
    const std::string& address() const { return address_; }
    // A connection of this process to the bus, under a name of its own.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }
    // The stand-in notification service on this bus: each Notify call one JSON line in
    // `record`; `record`.ready appears once it owns its name.
    Child notificationService(const std::string& record) const {
        return Child::start({"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + address_,
                             "/usr/bin/python3",
                             NIMBREL_SOURCE_DIR "/tests/service/notification_standin.py", record});
    }
    static bool available() {
        return ::access("/usr/bin/dbus-daemon", X_OK) == 0 &&
               ::access("/usr/bin/python3", X_OK) == 0;
    }

  private:
    Child daemon_;
    std::string address_;
};

}  // namespace nimbrel::test
