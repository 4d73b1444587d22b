#include "program/timing_list.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "program/program.h"
#include "program/settings_file.h"

namespace nimbrel {

ListClick List1Click(Program& p, int index) {
    TimingState& t = p.timings;
    if (t.SavingSettings == 1) return ListClick::Nothing;
    if (index < 0 || index >= static_cast<int>(t.List1.size())) return ListClick::Nothing;
    if (index == 0) return ListClick::EditSettings;
    if (index < 4) return t.List1.size() > 4 ? ListClick::SelectEntry4 : ListClick::Nothing;
    applyRate(p, t.List1[static_cast<size_t>(index)]);
    return ListClick::Apply;
}

bool ReloadTimings(Program& p, std::string& problem) {
    std::vector<std::string> entries;
    try {
        TextInput in(p.openFiles, SettingsFileName);
        std::string line;
        bool comment = false;
        while (!comment && in.readLine(line))
            comment = !line.empty() && line[0] == '\'';
        if (!comment) {
            problem = std::string(SettingsFileName) +
                      " holds no comment line beginning with ' , so the timings after the "
                      "comments cannot be found.\r\nThe list is unchanged.";
            return false;
        }
        while (in.readLine(line))
            if (line.empty() || line[0] != '\'') entries.push_back(line);
        in.close();
        if (entries.size() < 5) {
            // The top line, the headings and at least one timing: a shorter list would leave
            // nothing to click or to save.
            problem = std::string(SettingsFileName) + " holds " + std::to_string(entries.size()) +
                      " lines after its comment lines; the list needs its top line, three "
                      "heading lines and at least one timing.\r\nThe list is unchanged.";
            return false;
        }
    } catch (const Failure& f) {
        problem = std::string("The timings could not be reloaded from ") + SettingsFileName + ": " +
                  f.description() + " (error " + std::to_string(f.number()) +
                  ").\r\nThe list is unchanged.";
        return false;
    }
    p.timings.List1 = std::move(entries);
    p.timings.TimingCount = static_cast<int>(p.timings.List1.size()) - 1;
    p.timings.selected = -1;
    return true;
}

}  // namespace nimbrel
