#include "browser/browser_layout.h"

#include <string>

namespace nimbrel {

namespace {
using S = BrowserStyle;
const char* const HistoryTip = "Click on the Notes button for details";
}  // namespace

const std::array<InfixOption, 4>& infixOptions() {
    static const std::array<InfixOption, 4> options = {{
        {"ED", 1560, "Prefixes file name search with NimbrelP"},
        {"LP", 2280, "Prefixes file name search with NimbrelD"},
        {"EP", 1800, "Prefixes file name search with NimbrelP"},
        {"LD", 2040, "Prefixes file name search with NimbrelD"},
    }};
    return options;
}

std::string browserAccessibleName(const std::string& name) {
    static const struct {
        const char* name;
        const char* accessible;
    } named[] = {{"Combo1", "History"}, {"Text2", "Prefix sequence"}, {"Drive1", "Drive"},
                 {"Dir1", "Folders"},   {"File1", "Files"},           {"Text1", "Selected file"}};
    for (const auto& n : named)
        if (name == n.name) return n.accessible;
    return {};
}

const std::vector<BrowserControl>& browserControls() {
    static const std::vector<BrowserControl> controls = [] {
        std::vector<BrowserControl> c = {
            {"Label14", 120, 120, 615, 255, "History:", HistoryTip, S::Label},
            {"Combo1", 720, 120, 5055, 315, "", "", S::HistoryBox},
            {"PrefixLabel", 120, 495, 1280, 430, "Prefixed Nimbrel + Infix letter",
             "Search filter is prefixed by this sequence", S::SmallWrappedLabel},
            {"FilterBox", 1680, 480, 1215, 255, "Filter On/Off",
             "Turns your prefix sequence on/off", S::FilterCheck},
            {"Text2", 3000, 480, 1695, 285, "", "Enter you prefix sequence here", S::TextBox},
            {"RefreshA", 4800, 460, 975, 300, "Refresh", "Refreshes files list display",
             S::CyanButton},
            {"Drive1", 1440, 840, 975, 315, "", "", S::DriveList},
            {"Notes", 2520, 840, 735, 255, "NOTES", "Detailed notes about this screen",
             S::CyanButton},
            {"Defaultharddrive", 120, 960, 1215, 255, "", "", S::Label},
            {"Dir1", 120, 1200, 2535, 3240, "", "", S::FolderList},
            {"File1", 3360, 840, 2415, 5160, "", "", S::FileList},
            {"Label1", 2760, 1320, 495, 195, "INFIX", "", S::Label},
        };
        for (std::size_t i = 0; i < infixOptions().size(); ++i) {
            const InfixOption& o = infixOptions()[i];
            c.push_back({"Option1_" + std::to_string(i), 2760, o.top, 555, 255, o.caption, o.tip,
                         S::InfixOption});
        }
        c.insert(
            c.end(),
            {
                {"ViewFile", 2700, 2860, 660, 495, " VIEW FILE", "View file as text",
                 S::CyanButton},
                {"CompileFile", 2700, 3400, 660, 495, "Revise D File",
                 "Recompile amended NimbrelD file to NimbrelP R file", S::YellowButton},
                {"Quit", 2700, 3960, 660, 495, "EXIT", "Return to main screen", S::GreenButton},
                {"Text1", 120, 4560, 3135, 285, "", "Double-click to show full path name",
                 S::SelectedFile},
                {"Label12", 120, 5085, 3135, 195, "Click on file name to view details", HistoryTip,
                 S::CentredLabel},
                {"Label13", 240, 5280, 2895, 615,
                 "Double-click on file name to select and exit. Clicking on Exit or Windows' X "
                 "button closes screen without selection",
                 "", S::SmallCentredWrappedLabel},
                {"Shape3", 2715, 1200, 615, 1575, "", "", S::Frame},
                {"Shape1", 120, 5010, 3135, 930, "", "", S::Frame},
            });
        return c;
    }();
    return controls;
}

}  // namespace nimbrel
