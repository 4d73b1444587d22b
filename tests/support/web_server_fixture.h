#pragma once
// The web tests' server: a WebServer on a free port of 127.0.0.1 with no archive, fed the
// simulated unit's frames through the live display; and the JSON of its answers.
#include "service/station_service.h"
#include "service/web_server.h"
#include "station/live_display.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nimbrel::test {

// `json` as an object, failing the test when it is no JSON.
inline QJsonObject parse(const std::string& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

inline std::string text(const QJsonValue& v) {
    return v.toString().toStdString();
}

// The server started on a free port with `options()`; `nextDisplay()` brings the unit's next
// frame through the live display, which the tests then hand to the server as a poll.
class WebServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<WebServer>(options(), clock, metrics, nullptr);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
        port = server->port();
        ASSERT_GT(port, 0);
    }
    virtual WebOptions options() {
        WebOptions o;
        o.port = 0;
        return o;
    }
    const LiveDisplay& nextDisplay() {
        const auto frame = unit.nextFrame();
        Program& p = tool.program;
        for (size_t k = 0; k < 22; ++k)
            p.station.RawFrame[k] = frame[k + 1];
        decodeFrame(p.station);
        updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
        return display;
    }

    FakeClock clock;
    StationMetrics metrics;
    ToolProgram tool{DeviceBinding{}};
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    LiveDisplay display;
    std::unique_ptr<WebServer> server;
    int port = 0;
};

}  // namespace nimbrel::test
