#pragma once
// The colours of the report, as the PC's colour numbers setColor takes
// (0-15; 16 and up blink).

namespace vexdrift {

inline constexpr int kBannerColour = 12;      // light red: the four banner lines
inline constexpr int kProgressColour = 11;    // light cyan: the data-file line, the count line
inline constexpr int kSectorColour = 3;       // cyan: the search, the sector and formation lines
inline constexpr int kDoneColour = 10;        // light green: the closing lines
inline constexpr int kAlarmColour = 16 + 12;  // blinking light red: no "M:", no free sector

}  // namespace vexdrift
