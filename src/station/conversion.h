#pragma once
// ProcessData: the one conversion of ten raw readings into physical values, used by the live
// poll and by the compilation of D files. Inputs in ChannelIn slots 0 to 9 (conversion order);
// TempShift carries over from the previous call.
#include "station/station_data.h"

namespace nimbrel {

void ProcessData(StationData& s, const Calibration& c);

// The same conversion with the calibration already read: for a run of conversions during
// which the texts cannot change (the compilation of a file).
void ProcessData(StationData& s, const CalibrationNumbers& c);

// Reads every calibration text as the conversion does.
CalibrationNumbers readCalibration(const Calibration& c);

// The Fahrenheit form of a Celsius temperature to a tenth: round(10 (9 t / 5 + 32)) / 10.
double fahrenheitTenths(double celsius);

}  // namespace nimbrel
