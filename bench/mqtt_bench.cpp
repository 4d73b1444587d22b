// The delay from a poll to its state message at a subscriber: MqttPublisher hands the message
// over as the poll's listener would, and a libmosquitto subscriber on the same local mosquitto
// notes its arrival. Median and worst of 100. Then the stop: "offline", the broker's
// acknowledgement, the disconnection. Prints figures only.
#include "platform/clock.h"
#include "service/mqtt_publisher.h"
#include "support/mqtt_broker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace nimbrel;

int main() {
    char folderTemplate[] = "/tmp/nimbrel-mqtt-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::filesystem::path folder = folderTemplate;
    {
        test::Broker broker(folder);
        if (!broker.available() || !broker.start()) {
            std::printf("mqtt delay: not measured: no mosquitto\n");
            std::filesystem::remove_all(folder);
            return 0;
        }
        test::Subscriber subscriber(broker.port());
        RealClock clock;
        MqttOptions options;
        options.host = "127.0.0.1";
        options.port = broker.port();
        options.interval = 0;  // every poll
        options.node = "bench";
        MqttPublisher publisher(options, clock, stderr);
        std::string error;
        if (!publisher.start(error)) {
            std::printf("mqtt delay: not measured: %s\n", error.c_str());
            return 0;
        }
        auto waitFor = [&](size_t n) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (subscriber.count("nimbrel/bench/state") < n &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            return subscriber.count("nimbrel/bench/state") >= n;
        };
        // Connected once the configs are through.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (subscriber.count("homeassistant/") < 11 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LiveDisplay display;
        display.HumidQty = "68%";
        display.TempQtyC0 = "22.0C";
        std::vector<double> delays;
        for (int i = 0; i < 100; ++i) {
            const auto polledAt = std::chrono::steady_clock::now();
            publisher.polled(display, clock.now());
            if (!waitFor(static_cast<size_t>(i) + 1)) break;
            const auto arrived = subscriber.on("nimbrel/bench/state").back().at;
            delays.push_back(std::chrono::duration<double, std::milli>(arrived - polledAt).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(24));  // the next frame
        }
        const auto stopping = std::chrono::steady_clock::now();
        publisher.stop();
        const double stopMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping)
                .count();
        std::printf("mqtt stop (\"offline\" acknowledged, disconnected): %.3f ms (a broker that "
                    "never answers is waited for 5 s at most)\n",
                    stopMs);
        if (delays.size() < 100) {
            std::printf("mqtt delay: only %zu of 100 state messages arrived\n", delays.size());
        } else {
            std::sort(delays.begin(), delays.end());
            std::printf("mqtt delay poll -> subscriber: median %.3f ms, worst %.3f ms of 100 "
                        "(target median < 5 ms)\n",
                        (delays[49] + delays[50]) / 2, delays.back());
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
