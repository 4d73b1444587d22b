/*
 * Holds the download window's controls as one constant table that the window can be built from;
 * its two changing captions start with the texts shared with the download code.
 */
#include "logdata/download_layout.h"

#include "logdata/download.h"

namespace nimbrel {

const std::vector<DownloadControl>& downloadControls() {
    using S = DownloadStyle;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The four buttons step by 1680 twips: 1500 of width and a gap of 180.
    static const std::vector<DownloadControl> controls = {
        {"Label1", 240, 240, 1200, 285, "Inout via", "", S::Label},
        {"Option1(0)", 1560, 200, 1700, 360, "Port COM 1", "", S::PortOption},
        {"Option1(1)", 3360, 200, 1700, 360, "Port COM 2", "", S::PortOption},
        {"RecordingText", 240, 840, 6720, 600, StartCaption, "", S::StatusLabel},
        {"Label2", 240, 1560, 4800, 300, ChipCountUnknownCaption, "", S::Label},
        {"Label3", 5400, 1560, 600, 300, "0", "", S::Label},
        {"ProgressBar1", 240, 2040, 6720, 360, "", "", S::ProgressBar},
        {"CmdStart", 240, 3000, 1500, 495, "Start", "", S::Button},
        {"Main", 1920, 3000, 1500, 495, "Main", "", S::Button},
        {"ViewOrig", 3600, 3000, 1500, 495, "View File D", "", S::Button},
        {"ViewResult", 5280, 3000, 1500, 495, "View File P", "", S::Button},
    };
    return controls;
}

}  // namespace nimbrel
