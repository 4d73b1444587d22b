#include "message/message_layout.h"

namespace nimbrel {

const std::vector<MessageControl>& messageControls() {
    using S = MessageStyle;
    static const std::vector<MessageControl> controls = {
        {"Label4", 480, 240, 2775, 255, "SYSTEM MESSAGE", "", S::Label},
        {"Label2", 480, 480, 2775, 495, "", "", S::WrappedLabel},
        {"Label3", 480, 960, 2775, 495, "", "", S::WrappedLabel},
        {"Label6", 3720, 960, 855, 495, "Click OK to continue", "", S::WrappedLabel},
        {"Label5", 480, 1800, 2775, 255, "HALVORA MESSAGE", "", S::Label},
        {"Label7", 360, 2160, 3015, 855, "", "", S::WrappedLabel},
        {"Label1", 480, 3120, 2775, 1200, "", "", S::WrappedLabel},
        {"Label8", 3600, 2160, 975, 1200, "If you cannot see a full file name, double click on it",
         "", S::WrappedLabel},
        {"Exit", 3840, 240, 615, 495, "OK", "", S::OkButton},
        {"UpperFrame", 240, 120, 3255, 1455, "", "", S::Frame},
        {"LowerFrame", 240, 1680, 3255, 2775, "", "", S::Frame},
    };
    return controls;
}

}  // namespace nimbrel
