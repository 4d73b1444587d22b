#include "service/alarm_notifier_ui.h"

#include "service/alarm_report.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace nimbrel {

namespace {

const char* const Service = "org.freedesktop.Notifications";
const char* const Path = "/org/freedesktop/Notifications";
const char* const AppName = "Nimbrel";
// The urgency levels of freedesktop notifications: normal, critical.
constexpr unsigned char Normal = 1, Critical = 2;

}  // namespace

std::string alarmNotificationSummary(const AlarmEvent& e) {
    switch (e.change) {
    case AlarmChange::On:
        return "Alarm " + e.name + " is on";
    case AlarmChange::Repeat:
        return "Alarm " + e.name + " is still on";
    case AlarmChange::Off:
        break;
    }
    return "Alarm " + e.name + " is off";
}

std::string alarmNotificationBody(const AlarmEvent& e) {
    return alarmChangeText(e);
}

AlarmNotifier::AlarmNotifier(const QDBusConnection& bus, std::FILE* err, QObject* parent)
    : QObject(parent), bus_(bus), err_(err) {}

void AlarmNotifier::alarmChanged(const AlarmEvent& event) {
    QPointer<AlarmNotifier> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, event] {
            if (self) self->show(event);
        },
        Qt::QueuedConnection);
}

void AlarmNotifier::fallBack(const AlarmEvent& event) {
    std::fprintf(err_, "%s\n", alarmChangeLine(event).c_str());
    std::fflush(err_);
}

void AlarmNotifier::show(const AlarmEvent& event) {
    if (!bus_.isConnected()) return fallBack(event);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, "Notify");
    const auto last = shown_.find(event.name);
    QVariantMap hints;
    hints["urgency"] =
        QVariant::fromValue<uchar>(event.change == AlarmChange::Off ? Normal : Critical);
    hints["category"] = "device.error";
    call << QString(AppName) << static_cast<uint>(last == shown_.end() ? 0 : last->second)
         << QString("dialog-warning") << QString::fromStdString(alarmNotificationSummary(event))
         << QString::fromStdString(alarmNotificationBody(event)) << QStringList() << hints
         << static_cast<int>(event.change == AlarmChange::Off ? -1 : 0);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, event](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    fallBack(event);
                } else {
                    shown_[event.name] = reply.value();
                }
                w->deleteLater();
            });
}

}  // namespace nimbrel
