#pragma once
// One control of a window's layout, a row of the window's table: the window creates its controls
// by looping over the table, and its layout test reads the same table.
#include <string>

namespace nimbrel {

template <typename Style> struct ControlSpec {
    std::string name;                 // the control's object name ("" for a plain caption)
    double left, top, width, height;  // twips
    std::string caption;
    std::string tip;
    Style style;
};

}  // namespace nimbrel
