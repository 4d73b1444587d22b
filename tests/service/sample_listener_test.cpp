// The station's services as listeners of the poll's Sample: the poller hands a service each
// poll once, as its Sample alone; a display handed in directly becomes a sample of its texts;
// and an upload's time is the Sample's instant, so the hour that the end of summer time
// repeats goes out with the right UTC times (a local time read back would give the first
// pass's twice).
#include "platform/clock.h"
#include "service/sample_listener.h"
#include "service/station_service.h"
#include "service/wu_upload.h"
#include "station/poller.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/simulated_polls.h"
#include "support/upload_standins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

class Counting : public SampleListener {
  public:
    using SampleListener::SampleListener;
    void sampled(std::shared_ptr<const Sample> s) override { samples.push_back(std::move(s)); }
    std::vector<std::shared_ptr<const Sample>> samples;
};

TEST(SampleListener, ThePollerHandsAServiceEachPollOnceAsItsSample) {
    test::SimulatedPolls sim;
    FakeClock& clock = sim.clock;
    Poller& poller = sim.poller;
    const LiveDisplay& display = sim.display;
    Counting service(clock);
    poller.addListener(&service, Poller::From::RingsFilled);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(poller.poll(true));
    // From the 16th frame on, one sample a poll: the poller's own, with the display's numbers.
    ASSERT_EQ(service.samples.size(), 40u - 15u);
    EXPECT_EQ(service.samples.back()->time.utc, clock.zonedNow().utc);
    EXPECT_EQ((*service.samples.back())[ChHumidity], display.shown.humidity);
}

TEST(SampleListener, ADisplayHandedInIsASampleOfItsTextsAtTheLocalTimeGiven) {
    useTimeZone("Europe/Berlin");
    FakeClock clock;
    Counting service(clock);
    LiveDisplay d;
    d.TempQtyC0 = "10.0C";
    d.HumidQty = "50%";
    d.Picture1Visible = true;
    // 26 October 2003: 02:10 and 02:40 CEST, then 02:10 again (CET), then 02:10 a day later.
    for (const LocalTime& t :
         {LocalTime{2003, 10, 26, 2, 10, 0}, LocalTime{2003, 10, 26, 2, 40, 0},
          LocalTime{2003, 10, 26, 2, 10, 0}, LocalTime{2003, 10, 27, 2, 10, 0}})
        service.polled(d, t);
    ASSERT_EQ(service.samples.size(), 4u);
    EXPECT_EQ(service.samples[0]->time.utc, 1067127000);  // 00:10Z
    EXPECT_FALSE(service.samples[0]->time.fold);
    EXPECT_EQ(service.samples[1]->time.utc, 1067128800);  // 00:40Z
    EXPECT_EQ(service.samples[2]->time.utc, 1067130600);  // 01:10Z, the second pass
    EXPECT_TRUE(service.samples[2]->time.fold);
    EXPECT_EQ(service.samples[3]->time.utc, 1067217000);
    const Sample& s = *service.samples[0];
    EXPECT_EQ(s[ChTemperatureC], 10);
    EXPECT_EQ(s[ChHumidity], 50);
    EXPECT_EQ(s[ChRainFlag], 1);
    EXPECT_TRUE(std::isnan(s[ChSoil]));
    EXPECT_FALSE(std::isnan(s[ChDewPoint]));  // a derived reading of the texts' numbers
    EXPECT_TRUE(std::isnan(s[ChWindRun]));    // one that needs the polls before: none
    useTimeZone("");
}

bool eventually(const std::function<bool()>& done) {
    return test::eventually(done, 30, std::chrono::milliseconds(5));
}

TEST(SampleListener, AnUploadInTheRepeatedHourGoesOutAtTheSamplesInstant) {
    useTimeZone("Europe/Berlin");
    {
        test::HttpStandIn server;
        server.setAnswer(200, "success\n");
        FakeClock clock;
        StationMetrics metrics;
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = "k";
        o.url = server.url();
        o.interval = 60;
        std::FILE* err = std::tmpfile();
        WuUploader u(o, clock, err, metrics);
        std::string error;
        ASSERT_TRUE(u.start(error)) << error;
        // 02:30 local twice, an hour apart: 00:30Z (CEST) and 01:30Z (CET).
        for (std::int64_t utc : {1067128200, 1067131800}) {
            auto s = std::make_shared<Sample>();
            s->values.fill(NAN);
            s->values[ChTemperatureF] = 50;
            s->time = zonedTime(utc);
            s->steadySeconds = static_cast<double>(utc);
            ASSERT_EQ(s->time.local.hour, 2);
            u.sampled(s);
            ASSERT_TRUE(eventually([&] { return u.idle(); }));
        }
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].find("dateutc=2003-10-26%2000%3A30%3A00"), std::string::npos)
            << requests[0];
        EXPECT_NE(requests[1].find("dateutc=2003-10-26%2001%3A30%3A00"), std::string::npos)
            << requests[1];
        u.stop();
        std::fclose(err);
    }
    useTimeZone("");
}

}  // namespace
}  // namespace nimbrel
