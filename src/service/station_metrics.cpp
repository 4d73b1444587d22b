#include "service/station_service.h"

namespace nimbrel {

void StationMetrics::add(const std::string& name, double by, const std::string& help, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, fresh] = entries_.try_emplace(name, Entry{name, 0, help, kind});
    it->second.value += by;
}

void StationMetrics::set(const std::string& name, double value, const std::string& help,
                         Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert_or_assign(name, Entry{name, value, help, kind});
}

std::vector<StationMetrics::Entry> StationMetrics::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Entry> out;
    out.reserve(entries_.size());
    for (const auto& [name, e] : entries_)
        out.push_back(e);
    return out;
}

}  // namespace nimbrel
