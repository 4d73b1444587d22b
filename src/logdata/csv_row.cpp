// The CSV export's rows: the time, the readings and the source of a sample.
#include "logdata/csv_export.h"

#include "station/csv_text.h"
#include "station/live_display.h"
#include "station/numbers.h"

#include <algorithm>
#include <array>

namespace nimbrel {

std::array<double, CsvReadingCount> csvReadings(const ExportSample& s) {
    const PValues& p = s.p;
    // P columns: Humid, Soil, Light, Water, Temp, mB, KPH, Angle, MPH, Chill, Rain.
    return {100 - p[0],
            p[1],
            p[2],
            p[3],
            p[4],
            fahrenheitTenths(p[4]),
            p[5],
            p[6],
            p[8],
            p[7],
            static_cast<double>(beaufortForce(p[8])),
            p[9],
            s.chillF,
            p[10] != 0 ? 1.0 : 0.0};
}

void appendCsvRow(std::string& out, const ExportSample& s, std::string_view sourceField,
                  ExportTimeForm timeForm) {
    const std::array<double, CsvReadingCount> columns = csvReadings(s);
    // The row in one piece; a source field too long for it follows on its own.
    constexpr size_t SourceRoom = 256;
    char buf[MaxTimeLength + std::size(columns) * 33 + 1 + SourceRoom + 2];
    char* end = timeForm == ExportTimeForm::Iso ? putIsoTime(buf, s.local, s.instant)
                                                : putSpreadsheetTime(buf, s.local);
    for (double v : columns) {
        *end++ = ',';
        end = putCsvNumber(end, v);
    }
    *end++ = ',';
    if (sourceField.size() <= SourceRoom) {
        end = std::copy(sourceField.begin(), sourceField.end(), end);
        *end++ = '\r';
        *end++ = '\n';
        out.append(buf, static_cast<size_t>(end - buf));
        return;
    }
    out.append(buf, static_cast<size_t>(end - buf));
    out.append(sourceField);
    out.append("\r\n");
}

}  // namespace nimbrel
