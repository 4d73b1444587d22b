#include "service/station.h"

#include "service/station_file.h"
#include "station/poller.h"

namespace nimbrel {

Station::Station() : services_(makeStationServices()) {}

Station::~Station() {
    stop();
}

void Station::readFile(const std::string& path) {
    applyStationFile(path, readStationFile(path), services_);
}

std::vector<std::string> Station::takeOptions(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size();) {
        int taken = 0;
        for (const auto& s : services_)
            if (!taken) taken = s->options().takeFromLine(args, i);
        if (taken) {
            i += static_cast<size_t>(taken);
        } else {
            rest.push_back(args[i++]);
        }
    }
    return rest;
}

void Station::check() const {
    for (const auto& s : services_)
        s->options().check(s->enabled());
}

void Station::clear() {
    stop();
    services_ = makeStationServices();
}

std::string Station::help() const {
    std::string text;
    for (const auto& s : services_)
        text += "\n" + s->options().help();
    return text;
}

std::vector<const OptionTable*> Station::optionTables() const {
    std::vector<const OptionTable*> tables;
    for (const auto& s : services_)
        tables.push_back(&s->options());
    return tables;
}

bool Station::anyEnabled() const {
    for (const auto& s : services_)
        if (s->enabled()) return true;
    return false;
}

bool Station::start(const Clock& clock, std::FILE* err, const std::string& folder,
                    std::string& error) {
    for (const auto& s : services_) {
        if (!s->enabled()) continue;
        StationContext context{clock, err, folder, metrics_, started_, inputs_};
        std::string failure;
        PollListener* l = s->start(context, failure);
        if (!l) {
            if (error.empty()) {
                error = failure;
                failedAtRuntime_ = s->failedAtRuntime();
            }
            continue;
        }
        started_.push_back(s.get());
        listeners_.push_back(l);
    }
    return error.empty();
}

void Station::attach(Poller& poller) {
    poller_ = &poller;
    for (PollListener* l : listeners_)
        poller.addListener(l, Poller::From::RingsFilled);
}

void Station::stop() {
    if (poller_)
        for (PollListener* l : listeners_)
            poller_->removeListener(l);
    poller_ = nullptr;
    for (auto it = started_.rbegin(); it != started_.rend(); ++it)
        (*it)->stop();
    started_.clear();
    listeners_.clear();
}

}  // namespace nimbrel
