#pragma once
// A poll's sample with a value of its own in every channel, for tests that follow each channel
// through a service's output, and a text field of that output.
#include "platform/clock.h"
#include "station/channels.h"
#include "station/sample.h"

#include <string>

namespace nimbrel::test {

// Every channel a value of its own, in the table's decimals (a flag 1), at 2 July 2026.
inline Sample distinctSample() {
    Sample s;
    s.time = zonedTime(1783000000);
    for (size_t i = 0; i < Channels.size(); ++i) {
        const Channel& c = Channels[i];
        s.values[i] = c.kind == ChannelKind::Flag ? 1 : c.decimals == 0 ? 10.0 + i : 10.5 + i;
    }
    return s;
}

// The text of the string field `key` of the JSON `json` (its first such field), "" when there is
// none.
inline std::string field(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":\"";
    const size_t p = json.find(k);
    if (p == std::string::npos) return {};
    return json.substr(p + k.size(), json.find('"', p + k.size()) - p - k.size());
}

}  // namespace nimbrel::test
