#pragma once
// The desktop program's word of the alarms: a notification through the freedesktop
// notification service (org.freedesktop.Notifications on the session bus), each alarm's
// replacing its last; a line on standard error where the desktop has no such service.
#include "service/alarm_board.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdio>
#include <map>
#include <string>

namespace nimbrel {

// The notification's texts for a change (the line on standard error: alarmChangeLine).
std::string alarmNotificationSummary(const AlarmEvent& event);
std::string alarmNotificationBody(const AlarmEvent& event);

class AlarmNotifier : public QObject, public AlarmObserver {
  public:
    // Shows on `bus` (the session bus in the program); `err` takes the line where it cannot.
    AlarmNotifier(const QDBusConnection& bus, std::FILE* err, QObject* parent = nullptr);
    // From any thread: the notification is sent from this object's thread, without waiting
    // for the service's answer.
    void alarmChanged(const AlarmEvent& event) override;

  private:
    void show(const AlarmEvent& event);
    void fallBack(const AlarmEvent& event);

    QDBusConnection bus_;
    std::FILE* err_;
    std::map<std::string, unsigned> shown_;  // each alarm's last notification id
};

}  // namespace nimbrel
