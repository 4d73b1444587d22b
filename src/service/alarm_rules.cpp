#include "service/alarm_rules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace nimbrel {

namespace {

const char* const LeftOut = "; the station starts without this alarm";
const char* const Keys = "reading, above, below, clear, for, repeat, when, command, args, mqtt, "
                         "web, notify";

struct Condition {
    const char* name;
    AlarmCondition condition;
};
const Condition Conditions[] = {
    {"link-down", AlarmCondition::LinkDown},
    {"no-poll", AlarmCondition::NoPoll},
    {"archive-stopped", AlarmCondition::ArchiveStopped},
    {"upload-failing", AlarmCondition::UploadFailing},
};

// A rule's fault: the key it is in and what is wrong.
struct Fault {
    int line;
    std::string key;
    std::string what;
};

// The whole text as a finite number, or none.
std::optional<double> number(const std::string& text) {
    if (text.empty() || text.find_first_of(" \t\nxXnNpP") != std::string::npos) return {};
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v)) return {};
    return v;
}

std::string shortest(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

// The rule of one section's entries; a fault stops it at the first.
class RuleReader {
  public:
    RuleReader(std::string name, int line) {
        rule_.name = std::move(name);
        rule_.line = line;
    }

    std::optional<Fault> take(const AlarmEntry& e) {
        if (auto seen = lines_.find(e.key); seen != lines_.end())
            return Fault{e.line, e.key,
                         "given twice (first on line " + std::to_string(seen->second) + ")"};
        lines_[e.key] = e.line;
        const std::string& v = e.value;
        if (e.key == "reading") {
            auto c = alarmChannel(v);
            if (!c)
                return Fault{e.line, e.key,
                             "no channel \"" + v + "\" (the channels: " + alarmChannelNames() +
                                 ")"};
            rule_.channel = *c;
        } else if (e.key == "above" || e.key == "below") {
            const char* other = e.key == "above" ? "below" : "above";
            if (lines_.count(other))
                return Fault{e.line, e.key, "a rule is above or below a level, not both"};
            auto n = number(v);
            if (!n) return Fault{e.line, e.key, "\"" + v + "\" is no number"};
            rule_.above = e.key == "above";
            rule_.level = *n;
        } else if (e.key == "clear") {
            auto n = number(v);
            if (!n) return Fault{e.line, e.key, "\"" + v + "\" is no number"};
            rule_.clear = *n;
        } else if (e.key == "for" || e.key == "repeat") {
            auto n = number(v);
            if (!n || *n < 0)
                return Fault{e.line, e.key, "\"" + v + "\" is no number of seconds (0 or more)"};
            (e.key == "for" ? rule_.forSeconds : rule_.repeat) = *n;
        } else if (e.key == "when") {
            bool known = false;
            for (const Condition& c : Conditions)
                if (v == c.name) {
                    rule_.condition = c.condition;
                    known = true;
                }
            if (!known)
                return Fault{e.line, e.key,
                             "\"" + v +
                                 "\" is none of link-down, no-poll, archive-stopped, "
                                 "upload-failing"};
        } else if (e.key == "command") {
            if (v.empty()) return Fault{e.line, e.key, "needs the path of a program"};
            rule_.command = v;
        } else if (e.key == "args") {
            if (!splitAlarmArgs(v, rule_.args))
                return Fault{e.line, e.key, "a double quote is left open"};
        } else if (e.key == "mqtt" || e.key == "web" || e.key == "notify") {
            bool& on = e.key == "mqtt" ? rule_.mqtt : e.key == "web" ? rule_.web : rule_.notify;
            if (v == "yes" || v == "true" || v == "1") {
                on = true;
            } else if (v == "no" || v == "false" || v == "0") {
                on = false;
            } else {
                return Fault{e.line, e.key, "takes yes or no, not \"" + v + "\""};
            }
        } else {
            return Fault{e.line, e.key,
                         std::string("unknown key (the keys of an alarm: ") + Keys + ")"};
        }
        return {};
    }

    // After the last entry: what the keys say together.
    std::optional<Fault> finish() {
        const bool reading = lines_.count("reading"), when = lines_.count("when");
        const bool level = lines_.count("above") || lines_.count("below");
        const char* levelKey = lines_.count("above") ? "above" : "below";
        if (reading && when)
            return Fault{later("reading", "when"),
                         lines_["reading"] > lines_["when"] ? "reading" : "when",
                         "a rule watches a reading or a condition (when), not both"};
        if (when) {
            for (const char* k : {"above", "below", "clear"})
                if (lines_.count(k))
                    return Fault{lines_[k], k, "belongs to a reading's rule, not to when"};
            rule_.threshold = false;
            if (rule_.condition == AlarmCondition::NoPoll && rule_.forSeconds <= 0) {
                const char* k = lines_.count("for") ? "for" : "when";
                return Fault{lines_[k], k, "no-poll needs for = SECONDS, more than 0"};
            }
        } else if (reading) {
            if (!level)
                return Fault{lines_["reading"], "reading", "needs above = LEVEL or below = LEVEL"};
            if (!lines_.count("clear")) {
                rule_.clear = rule_.level;
            } else if (rule_.above ? rule_.clear > rule_.level : rule_.clear < rule_.level) {
                return Fault{lines_["clear"], "clear",
                             shortest(rule_.clear) + " is not on the safe side of " + levelKey +
                                 " = " + shortest(rule_.level) + " (it clears at or " +
                                 (rule_.above ? "below" : "above") + " the level)"};
            }
        } else {
            const std::string first = level ? levelKey : lines_.begin()->first;
            return Fault{lines_[first], first,
                         "a rule needs reading = CHANNEL or when = CONDITION"};
        }
        if (lines_.count("args") && !lines_.count("command"))
            return Fault{lines_["args"], "args", "needs command = PATH"};
        return {};
    }

    const AlarmRule& rule() const { return rule_; }

  private:
    int later(const char* a, const char* b) { return std::max(lines_[a], lines_[b]); }

    AlarmRule rule_;
    std::map<std::string, int> lines_;
};

}  // namespace

const char* alarmConditionName(AlarmCondition c) {
    for (const Condition& k : Conditions)
        if (k.condition == c) return k.name;
    return "";
}

std::optional<AlarmChannel> alarmChannel(const std::string& name) {
    for (const ReadingColumn& c : ReadingColumns)
        if (name == c.name) return AlarmChannel{c.name, c.value};
    return {};
}

std::string alarmChannelNames() {
    std::string names;
    for (const ReadingColumn& c : ReadingColumns)
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

bool isAlarmSection(const std::string& section) {
    const std::string word = AlarmSectionWord;
    return section == word || (section.rfind(word, 0) == 0 && section.size() > word.size() &&
                               (section[word.size()] == ' ' || section[word.size()] == '\t'));
}

bool splitAlarmArgs(const std::string& text, std::vector<std::string>& args) {
    args.clear();
    std::string arg;
    bool inArg = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (quoted) return false;
    if (inArg) args.push_back(arg);
    return true;
}

AlarmRules alarmRules(const std::vector<AlarmEntry>& entries, const std::string& path) {
    // The sections in the order of their first lines, each with its entries.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const AlarmEntry*>> sections;
    for (const AlarmEntry& e : entries) {
        auto& list = sections[e.section];
        if (list.empty()) order.push_back(e.section);
        list.push_back(&e);
    }
    AlarmRules out;
    for (const std::string& section : order) {
        const auto& list = sections[section];
        std::string name = section.substr(std::string(AlarmSectionWord).size());
        name.erase(0, name.find_first_not_of(" \t"));
        std::optional<Fault> fault;
        if (!validName(name)) {
            fault = Fault{list.front()->line, list.front()->key,
                          "an alarm's NAME ([alarm NAME]) is letters, digits, - and _"};
        }
        RuleReader reader(name, list.front()->line);
        for (const AlarmEntry* e : list)
            if (!fault) fault = reader.take(*e);
        if (!fault) fault = reader.finish();
        if (fault) {
            out.problems.push_back(path + ": line " + std::to_string(fault->line) + ": [" +
                                   section + "] " + fault->key + ": " + fault->what + LeftOut);
            continue;
        }
        out.rules.push_back(reader.rule());
    }
    return out;
}

}  // namespace nimbrel
