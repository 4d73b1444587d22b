#pragma once
// Whether every text a window shows has room in its control: labels (wrapping or not), boxes,
// buttons (wrapping captions too), option buttons and check boxes, combo boxes and every entry
// of a list. Only controls visible within their window count.
#include <QWidget>

#include <string>
#include <vector>

namespace nimbrel::test {

// One line for each text that is wider (or, on more lines, taller) than its control's room:
// "Window/Control: "text" needs 57 px, has 49 px".
std::vector<std::string> textsThatDoNotFit(QWidget* window);

}  // namespace nimbrel::test
