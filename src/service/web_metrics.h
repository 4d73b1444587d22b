#pragma once
// /metrics in the Prometheus text format (version 0.0.4): a gauge per reading with its unit in
// the name, the poll and link-failure counters, the time of the last poll, the web server's own
// figures and every entry the station's services keep in StationMetrics.
#include "service/station_service.h"
#include "station/readings.h"

#include <string>
#include <vector>

namespace nimbrel {

struct WebFigures {
    bool polled = false;  // a poll has come: the readings mean something
    Readings readings{};
    long polls = 0;
    long linkFailures = 0;
    double lastPoll = 0;  // seconds since 1970 UTC
    bool linkUp = false;
    long eventClients = 0;
    long requests = 0;
};

// The reading gauges' names, one per column of ReadingColumns, in that order.
struct ReadingMetric {
    const char* column;
    const char* name;
    const char* help;
};
extern const ReadingMetric ReadingMetrics[14];

std::string prometheusText(const WebFigures& figures,
                           const std::vector<StationMetrics::Entry>& station);

}  // namespace nimbrel
