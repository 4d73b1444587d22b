#include "service/station_options.h"

#include "service/option_values.h"
#include "service/station_service.h"

#include <algorithm>

namespace nimbrel {

namespace {

// A text's lines, each with its newline.
std::vector<std::string> linesOf(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A text as roff shows it: backslashes and dashes escaped, a line that would be a request kept
// as text.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string joined(const char* text) {
    std::string out;
    for (const std::string& line : linesOf(text))
        out += (out.empty() ? "" : " ") + line;
    return out;
}

}  // namespace

OptionTable::OptionTable(const char* section, const char* heading, int column, const char* after,
                         std::vector<StationOption> options)
    : section_(section), heading_(heading), column_(column), after_(after),
      options_(std::move(options)) {}

std::string OptionTable::help() const {
    std::string text = heading_ ? heading_ : "";
    for (const StationOption& o : options_) {
        if (o.before) text += o.before;
        if (!o.flag || !o.help) continue;
        std::string usage = std::string("  ") + o.flag + (*o.value ? " " : "") + o.value;
        usage += usage.size() + 2 > static_cast<size_t>(column_)
                     ? std::string(2, ' ')
                     : std::string(static_cast<size_t>(column_) - usage.size(), ' ');
        bool first = true;
        for (const std::string& line : linesOf(o.help)) {
            text += (first ? usage : std::string(static_cast<size_t>(column_), ' ')) + line + "\n";
            first = false;
        }
    }
    if (after_) text += after_;
    return text;
}

std::string OptionTable::keyList() const {
    std::vector<const char*> keys, last;
    for (const StationOption& o : options_)
        if (o.key) (o.listedLast ? last : keys).push_back(o.key);
    keys.insert(keys.end(), last.begin(), last.end());
    std::string list;
    for (const char* k : keys)
        list += (list.empty() ? "" : ", ") + std::string(k);
    return list;
}

const StationOption* OptionTable::byFlag(const std::string& flag) const {
    for (const StationOption& o : options_)
        if (o.flag && flag == o.flag) return &o;
    return nullptr;
}

const StationOption* OptionTable::byKey(const std::string& key) const {
    for (const StationOption& o : options_)
        if (o.key && key == o.key) return &o;
    return nullptr;
}

void OptionTable::take(const StationOption& o, const std::string& shown, const std::string& text,
                       OptionFrom from) {
    if (o.nonEmpty && text.empty()) throw UsageError(shown + " needs a value");
    double number = 0;
    if (o.number == OptionNumber::Seconds) number = secondsOption(shown, text, o.least);
    if (o.number == OptionNumber::Whole)
        number = static_cast<double>(
            wholeOption(shown, text, static_cast<long>(o.least), static_cast<long>(o.most)));
    const bool asks = o.take ? o.take({shown, text, from, number}) : true;
    if (std::find(given_.begin(), given_.end(), &o) == given_.end()) given_.push_back(&o);
    if (asks && o.needs && firstNeedy_.empty() && (from == OptionFrom::Line || o.needsFromFile)) {
        firstNeedy_ = shown;
        needs_ = o.needs;
    }
}

int OptionTable::takeFromLine(const std::vector<std::string>& args, size_t i) {
    const std::string& a = args[i];
    const StationOption* o = byFlag(a);
    if (!o) return 0;
    switch (o->kind) {
    case OptionKind::Refused:
        throw UsageError(a + o->refusal);
    case OptionKind::Switch:
        take(*o, a, {}, OptionFrom::Line);
        return 1;
    case OptionKind::MaybeValue:
        if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
            take(*o, a, args[i + 1], OptionFrom::Line);
            return 2;
        }
        take(*o, a, {}, OptionFrom::Line);
        return 1;
    case OptionKind::Value:
        break;
    }
    if (i + 1 >= args.size()) throw UsageError(o->missing ? o->missing : a + " needs a value");
    take(*o, a, args[i + 1], OptionFrom::Line);
    return 2;
}

void OptionTable::takeKey(const std::string& key, const std::string& value) {
    const StationOption* o = byKey(key);
    if (!o)
        throw UsageError("unknown key (the keys of [" + std::string(section_) + "]: " + keyList() +
                         ")");
    take(*o, key, value, OptionFrom::File);
}

void OptionTable::check(bool on) const {
    if (!on) {
        if (!firstNeedy_.empty()) throw UsageError(firstNeedy_ + " needs " + needs_);
        return;
    }
    for (const StationOption& o : options_)
        if (o.wanted && !given(o)) throw UsageError(o.wanted);
}

bool OptionTable::given(const StationOption& option) const {
    return std::find(given_.begin(), given_.end(), &option) != given_.end();
}

bool yesOrNo(const std::string& text, bool& value) {
    if (text == "yes" || text == "true" || text == "1") {
        value = true;
    } else if (text == "no" || text == "false" || text == "0") {
        value = false;
    } else {
        return false;
    }
    return true;
}

std::string manualOfKeys(const std::vector<const OptionTable*>& tables) {
    std::string text;
    for (const OptionTable* t : tables) {
        bool any = false;
        for (const StationOption& o : t->options())
            any = any || o.key;
        if (!any) continue;
        text += ".SS [" + roff(t->section()) + "]\n";
        for (const StationOption& o : t->options()) {
            if (!o.key) continue;
            text += ".TP\n.B " + roff(o.key) + "\n";
            std::string about;
            if (o.flag) {
                about = std::string("as ") + o.flag + (*o.value ? " " : "") + o.value +
                        (o.kind == OptionKind::Switch ? " (yes or no)" : "");
                if (o.help || o.keyHelp) about += ": " + joined(o.help ? o.help : o.keyHelp);
            } else if (o.keyHelp) {
                about = o.keyHelp;
            }
            if (o.fallback && about.find("default") == std::string::npos)
                about += std::string(" (default ") + o.fallback + ")";
            text += roff(about) + "\n";
        }
    }
    return text;
}

}  // namespace nimbrel
