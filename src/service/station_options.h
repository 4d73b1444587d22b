#pragma once
// A service's options declared once, in one table: each option's flag on the command line, its
// key in the station file, how its value is read, its default, its lines of --help and what it
// needs of the others. The parsing of both, the --help text, the "X needs --Y" checks and the
// manual's list of keys all come from the table.
#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

// Where a value came from.
enum class OptionFrom { Line, File };

// How an option stands on the command line.
enum class OptionKind {
    Value,       // a flag and its value
    Switch,      // a flag alone (--mqtt-imperial); under its key, yes or no
    MaybeValue,  // a flag with a value when one follows that is no option (--archive [PATH])
    Refused,     // a flag that is never taken (a secret): the message says why
};

// What the value is as a number, read before the option takes it.
enum class OptionNumber { None, Seconds, Whole };

// A value as an option takes it.
struct OptionValue {
    const std::string& shown;  // as the user wrote it: "--mqtt-interval", or the key "interval"
    const std::string& text;   // the value ("" for a switch or an optional value not given)
    OptionFrom from;
    double number = 0;  // for an option whose value is a number
};

struct StationOption {
    const char* flag = nullptr;  // "--mqtt-interval"; nullptr: in the station file only
    const char* value = "";      // its value as --help names it: "S", "HOST[:PORT]", "[PATH]"
    const char* key = nullptr;   // "interval"; nullptr: on the command line only
    OptionKind kind = OptionKind::Value;
    OptionNumber number = OptionNumber::None;
    double least = 0, most = 0;      // the range of a number (a number of seconds: least only)
    bool nonEmpty = false;           // an empty value is refused: "X needs a value"
    const char* missing = nullptr;   // the message for the flag without its value, if not that
    const char* refusal = nullptr;   // a refused flag: what follows its name in the message
    const char* fallback = nullptr;  // the default, as the manual names it
    const char* help = nullptr;      // its lines of --help, the first beside the flag
    const char* before = nullptr;    // text of --help that stands before its lines
    const char* keyHelp = nullptr;   // what it gives, for the manual when it has no help lines
    // What it needs ("--mqtt HOST"): given while its service is off, the check says "X needs
    // --mqtt HOST", naming the first such option given.
    const char* needs = nullptr;
    bool needsFromFile = true;     // whether under its key it needs it too
    const char* wanted = nullptr;  // when its service is on without it: this message
    bool required = false;         // the command cannot run without it
    bool listedLast = false;       // the list of keys names it last (a later addition)
    bool userPath = false;         // a file of the user's: on the command line, theirs
    const char* example = "";      // a value it takes (for the tests and the manual)
    // Takes the value, throwing UsageError naming `shown` for a bad one; returns whether it
    // asks for something (a switch set to no asks for nothing).
    std::function<bool(const OptionValue&)> take;
};

// One service's table and what has been given of it.
class OptionTable {
  public:
    OptionTable(const char* section, const char* heading, int column, const char* after,
                std::vector<StationOption> options);
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    const char* section() const { return section_; }
    const std::vector<StationOption>& options() const { return options_; }
    // Its lines of --help.
    std::string help() const;
    // Its keys as the message for an unknown one lists them: "enabled, path, interval".
    std::string keyList() const;
    const StationOption* byFlag(const std::string& flag) const;
    const StationOption* byKey(const std::string& key) const;

    // The option at args[i]: the number of arguments it took, 0 when it is none of these.
    int takeFromLine(const std::vector<std::string>& args, size_t i);
    // A key of its section; throws UsageError for an unknown key or a bad value.
    void takeKey(const std::string& key, const std::string& value);
    // The value of `option` under the name `shown`, read as the table says.
    void take(const StationOption& option, const std::string& shown, const std::string& text,
              OptionFrom from);
    // After every option and key: throws UsageError for an option given that needs its service
    // on (`on` false), or one that the service on wants and that was not given.
    void check(bool on) const;
    bool given(const StationOption& option) const;

  private:
    const char* section_;
    const char* heading_;
    int column_;
    const char* after_;
    std::vector<StationOption> options_;
    std::vector<const StationOption*> given_;
    std::string firstNeedy_, needs_;
};

// yes, true or 1; no, false or 0: false when `text` is neither.
bool yesOrNo(const std::string& text, bool& value);

// The lines of a manual (roff) that list the keys of each table under its [section].
std::string manualOfKeys(const std::vector<const OptionTable*>& tables);

}  // namespace nimbrel
