#include "service/mqtt_record.h"

#include "service/archive_recorder.h"
#include "station/readings.h"

#include <charconv>
#include <cmath>
#include <map>

namespace nimbrel {

std::optional<ArchiveRow> IntervalRecords::add(const Sample& sample) {
    if (auto record = aggregator_.add(sample)) return archiveRowOf(*record, LiveSource);
    return std::nullopt;
}

std::optional<ArchiveRow> IntervalRecords::finish() {
    if (auto record = aggregator_.close()) return archiveRowOf(*record, LiveSource);
    return std::nullopt;
}

namespace {

void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

// A flat JSON object's members: numbers, null or strings without escapes but \" and \\.
bool parseFlatJson(std::string_view s, std::map<std::string, std::optional<std::string>>& out,
                   std::map<std::string, bool>& isText) {
    size_t i = 0;
    auto space = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
    };
    auto text = [&](std::string& into) {
        if (i >= s.size() || s[i] != '"') return false;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\') {
                if (++i >= s.size() || (s[i] != '"' && s[i] != '\\')) return false;
            } else if (static_cast<unsigned char>(s[i]) < 0x20) {
                return false;
            }
            into.push_back(s[i]);
        }
        if (i >= s.size()) return false;
        ++i;
        return true;
    };
    space();
    if (i >= s.size() || s[i++] != '{') return false;
    space();
    if (i < s.size() && s[i] == '}') return ++i, space(), i == s.size();
    for (;;) {
        space();
        std::string key;
        if (!text(key) || out.count(key)) return false;
        space();
        if (i >= s.size() || s[i++] != ':') return false;
        space();
        if (i < s.size() && s[i] == '"') {
            std::string value;
            if (!text(value)) return false;
            out[key] = value;
            isText[key] = true;
        } else if (s.substr(i, 4) == "null") {
            out[key] = std::nullopt;
            i += 4;
        } else {
            const size_t start = i;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                                    s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
                ++i;
            if (i == start) return false;
            out[key] = std::string(s.substr(start, i - start));
        }
        space();
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        if (i < s.size() && s[i] == '}') {
            ++i;
            space();
            return i == s.size();
        }
        return false;
    }
}

std::string recordJson(const ArchiveRow& row) {
    std::string out = "{\"time\":" + std::to_string(row.time) +
                      ",\"interval_s\":" + std::to_string(row.interval_s) +
                      ",\"polls\":" + std::to_string(row.polls);
    for (const ArchiveColumn& c : ArchiveColumns) {
        out += ",\"";
        out += c.name;
        out += "\":";
        appendNumber(out, row.*c.value);
    }
    out += ",\"source\":\"";
    for (const char ch : row.source) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        if (static_cast<unsigned char>(ch) >= 0x20) out.push_back(ch);
    }
    return out + "\"}";
}

std::optional<ArchiveRow> parseRecordJson(std::string_view payload, std::string& error) {
    std::map<std::string, std::optional<std::string>> f;
    std::map<std::string, bool> isText;
    if (payload.size() > 4096 || !parseFlatJson(payload, f, isText)) {
        error = "not a JSON object of a record";
        return std::nullopt;
    }
    if (f.size() != ArchiveColumns.size() + 4) {
        error = "a record has time, interval_s, polls, source and the " +
                std::to_string(ArchiveColumns.size()) + " readings, no more and no fewer";
        return std::nullopt;
    }
    ArchiveRow row;
    auto whole = [&](const char* name, std::int64_t lo, std::int64_t hi, std::int64_t& into) {
        auto it = f.find(name);
        if (it == f.end() || !it->second || isText[name]) return false;
        const std::string& t = *it->second;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), into);
        return ec == std::errc() && end == t.data() + t.size() && into >= lo && into <= hi;
    };
    if (!whole("time", 0, INT64_MAX / 2, row.time)) {
        error = "time is no whole number of seconds";
        return std::nullopt;
    }
    if (!whole("interval_s", 1, 86400, row.interval_s)) {
        error = "interval_s is no whole number from 1 to 86400";
        return std::nullopt;
    }
    if (!whole("polls", 1, 100000000, row.polls)) {
        error = "polls is no whole number from 1 on";
        return std::nullopt;
    }
    for (const ArchiveColumn& c : ArchiveColumns) {
        auto it = f.find(c.name);
        if (it == f.end() || isText[c.name]) {
            error = std::string(c.name) + " is missing or no number";
            return std::nullopt;
        }
        if (!it->second) continue;  // null: no value
        const std::string& t = *it->second;
        double v = NAN;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v) ||
            std::fabs(v) > 1e6) {
            error = std::string(c.name) + " is no number in range (" + t.substr(0, 20) + ")";
            return std::nullopt;
        }
        row.*c.value = v;
    }
    if (!std::isnan(row.rain_flag) && row.rain_flag != 0 && row.rain_flag != 1) {
        error = "rain_flag is neither 0 nor 1";
        return std::nullopt;
    }
    auto source = f.find("source");
    if (source == f.end() || !source->second || !isText["source"] || source->second->empty() ||
        source->second->size() > 255) {
        error = "source is no text of 1 to 255 characters";
        return std::nullopt;
    }
    row.source = *source->second;
    return row;
}

}  // namespace nimbrel
