#pragma once
// /metrics in the Prometheus text format (version 0.0.4): a gauge per reading in base units
// (Celsius, pascals, metres per second, ratios 0 to 1; Prometheus and Grafana convert for a
// reader), the last minute's gust, the poll and link-failure counters, the time of the last poll,
// the web server's own figures and every entry the station's services keep in StationMetrics.
#include "service/station_service.h"
#include "station/channels.h"
#include "station/readings.h"

#include <string>
#include <vector>

namespace nimbrel {

struct WebFigures {
    bool polled = false;  // a poll has come: the readings mean something
    Readings readings{};
    double gustKph = 0;    // the highest speed of the last minute's polls
    bool sampled = false;  // a poll's Sample has come: `values` holds its derived readings
    ChannelValues values{};
    long polls = 0;
    long linkFailures = 0;
    double lastPoll = 0;  // seconds since 1970 UTC
    bool linkUp = false;
    long eventClients = 0;
    long requests = 0;
};

// The reading gauges: the column of ReadingColumns each shows, scaled to its base unit.
struct ReadingMetric {
    const char* column;
    const char* name;
    const char* help;
    double scale;  // the column's value times this is the gauge's
};
extern const ReadingMetric ReadingMetrics[11];

// What a channel's value is multiplied by for its gauge in base units (its unit: "%" a ratio,
// "mB" pascals, "km/h" metres per second, "km" metres, "min" seconds).
double metricScale(const Channel& channel);

std::string prometheusText(const WebFigures& figures,
                           const std::vector<StationMetrics::Entry>& station);

}  // namespace nimbrel
