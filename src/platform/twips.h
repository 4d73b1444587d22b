#pragma once
// Twips, the unit of the windows' layouts: 1/1440 inch, 15 to a logical pixel.

namespace nimbrel {

inline constexpr double TwipsPerPixel = 15.0;

}  // namespace nimbrel
