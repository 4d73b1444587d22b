#pragma once
// What the station's other parts ask of its alarms: the web page their states (/api/alarms, the
// banner), the desktop program each change (its notifications).
#include "service/alarm_engine.h"
#include "service/station_service.h"

#include <string>
#include <vector>

namespace nimbrel {

class AlarmObserver {
  public:
    virtual ~AlarmObserver() = default;
    // A change of a rule with notify = yes, on the thread that judged it (a poll's, the
    // alarms' own): the observer hands the work on and returns at once.
    virtual void alarmChanged(const AlarmEvent& event) = 0;
};

class AlarmBoard {
  public:
    virtual ~AlarmBoard() = default;
    // Told of every change from now on, and at once of each alarm that is on now.
    virtual void observe(AlarmObserver* observer) = 0;
    virtual void forget(AlarmObserver* observer) = 0;
    // The body of GET /api/alarms: the rules with web = yes, each with its state, since when
    // and the value that set it.
    virtual std::string alarmsJson() const = 0;
    // Whether any of them is on: the page shows its banner.
    virtual bool anyOn() const = 0;
    // The rules left out, one line each naming the file, the line and the key (also written to
    // standard error at the start); empty when every rule runs.
    virtual std::string problems() const = 0;
};

// The alarms among the started services; nullptr when the station runs none.
AlarmBoard* findAlarmBoard(const std::vector<StationService*>& started);

}  // namespace nimbrel
