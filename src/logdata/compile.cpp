#include "logdata/compile.h"

#include "logdata/data_files.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/conversion.h"
#include "station/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace nimbrel {

namespace {

constexpr double WholeLimit = 1e15;   // below this %.15g writes a whole number in full
constexpr double TenthsLimit = 1e14;  // tenths up to 14 digits are written exactly

// A field as a decimal number: plain digit runs directly, anything else by the common reader.
double fieldValue(std::string_view field) {
    if (field.empty()) return 0;
    if (field.size() <= 15) {
        long long v = 0;
        bool digits = true;
        for (char ch : field) {
            if (ch < '0' || ch > '9') {
                digits = false;
                break;
            }
            v = v * 10 + (ch - '0');
        }
        if (digits) return static_cast<double>(v);
    }
    return readNumber(field);
}

// The whole number a reading stands for before it is masked: rounded, a tie to even. A value
// no 64-bit integer holds has no bits to take and reads 0.
long long wholeOf(double x) {
    if (!(std::fabs(x) < 9e18)) return 0;
    return static_cast<long long>(std::nearbyint(x));
}

// Writes the digits of v at p and returns the end. Room for 20 characters is enough.
char* putWhole(char* p, long long v) {
    return std::to_chars(p, p + 24, v).ptr;
}

// Writes the P text of x at p (room for 40 characters) and returns the end.
char* putPNumber(char* p, double x, PNumberForm form) {
    if (std::isfinite(x) && std::fabs(x) < WholeLimit && x == std::floor(x)) {
        p = putWhole(p, static_cast<long long>(x));
        if (form == PNumberForm::PointZero) {
            *p++ = '.';
            *p++ = '0';
        }
        return p;
    }
    if (std::isfinite(x) && std::fabs(x) < TenthsLimit) {
        // A value that is exactly the double nearest a number of tenths: %.15g gives back
        // those tenths, so write them directly.
        double k = std::nearbyint(x * 10);
        if (k / 10 == x) {
            long long a = static_cast<long long>(std::fabs(k));
            if (k < 0) *p++ = '-';
            if (a >= 10)
                p = putWhole(p, a / 10);
            else if (form == PNumberForm::LeadingZero && k > 0)
                *p++ = '0';
            *p++ = '.';
            *p++ = static_cast<char>('0' + a % 10);
            return p;
        }
    }
    std::string text;
    switch (form) {
    case PNumberForm::Common:
        text = fileNumber(x);
        break;
    case PNumberForm::PointZero:
        text = fileNumberPointZero(x);
        break;
    case PNumberForm::LeadingZero:
        text = fileNumberLeadingZero(x);
        break;
    }
    text.copy(p, std::min<size_t>(text.size(), 40));
    return p + std::min<size_t>(text.size(), 40);
}

}  // namespace

TemperaturePair splitTemperaturePair(double temp) {
    long long t = wholeOf(temp);
    return {static_cast<double>(t & 4095), static_cast<double>((t / 128) & 224)};
}

void appendPNumber(std::string& out, double x, PNumberForm form) {
    char buf[48];
    out.append(buf, static_cast<size_t>(putPNumber(buf, x, form) - buf));
}

std::string_view LineCompiler::parseFields(std::string_view line,
                                           std::array<double, ChannelCount>& values) {
    values.fill(0);
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* tab = static_cast<const char*>(std::memchr(p, '\t', line.size()));
    if (!tab) return {};
    std::string_view count(p, static_cast<size_t>(tab - p + 1));
    p = tab + 1;
    // One pass over the fields: plain digit runs are read on the way, anything else by the
    // common reader once its TAB is found. Text after the last TAB is not read.
    for (int n = 0; n < ChannelCount && p < end; ++n) {
        const char* start = p;
        long long v = 0;
        int digits = 0;
        bool plain = true;
        while (p < end && *p != '\t') {
            char ch = *p++;
            if (plain && ch >= '0' && ch <= '9' && digits < 15) {
                v = v * 10 + (ch - '0');
                ++digits;
            } else {
                plain = false;
            }
        }
        if (p == end) break;  // no TAB after this field
        values[static_cast<size_t>(n)] =
            plain ? static_cast<double>(v)
                  : fieldValue(std::string_view(start, static_cast<size_t>(p - start)));
        ++p;
    }
    return count;
}

PValues LineCompiler::convert(const std::array<double, ChannelCount>& values) {
    auto& in = station_.ChannelIn;
    const auto temp = splitTemperaturePair(values[FrameTemp]);
    in[SlotHumid] = values[FrameHumid];
    in[SlotSoil] = values[FrameSoil];
    in[SlotLight] = values[FrameLight];
    in[SlotWater] = values[FrameWater];
    in[SlotTemp] = temp.reading;
    in[SlotBarom] = values[FrameBarom];
    in[SlotWindN] = values[FrameWindN];
    in[SlotWindS] = values[FrameWindS];
    in[SlotWindW] = values[FrameWindW];
    in[SlotWindE] = values[FrameWindE];
    in[SlotFlags] = temp.flags;

    ProcessData(station_, calibration_);

    const StationData& s = station_;
    double chill = 0;
    if (s.NoWind == 0) chill = std::floor(10 * 5 * (s.WindChill - 32) / 9) / 10;
    const PValues outputs = {s.HumidRaw,   s.SoilRaw,
                             s.LightRaw,   s.WaterRaw,
                             s.TempRaw,    std::floor(s.BaromRaw),
                             s.WindKph,    std::floor(s.WindAngle),
                             s.WindMph,    chill,
                             in[SlotFlags]};
    std::copy(outputs.begin(), outputs.end(), in.begin());
    return outputs;
}

bool LineCompiler::compileLine(std::string_view line, std::string& out) {
    if (line.empty() || static_cast<unsigned char>(line[0]) > '9') return false;

    std::string_view count = parseFields(line, values_);
    out.clear();
    if (count.empty()) {
        out.append(line);  // no TAB at all: the whole line is the count
        out.push_back('\t');
    } else {
        out.append(count);
    }

    const PValues outputs = convert(values_);
    // The eleven values into one buffer, appended at once.
    char buf[11 * 48];
    char* p = buf;
    for (int i = 0; i < 11; ++i) {
        PNumberForm form = i == 4 || i == 9 ? PNumberForm::PointZero
                           : i == 8         ? PNumberForm::LeadingZero
                                            : PNumberForm::Common;
        p = putPNumber(p, outputs[i], form);
        *p++ = '\t';
    }
    out.append(buf, static_cast<size_t>(p - buf));
    return true;
}

bool CompileIt(const CompileContext& c) {
    FileNames& f = c.files;
    f.DFileName = f.ViewPath;
    auto detail = [&](const std::string& text) {
        if (c.messages) c.messages->MessageDetail = text;
    };
    try {
        detail(f.ViewPath);
        TextInput in(c.openFiles, f.ViewPath);
        const std::uint64_t length = in.length();
        detail(f.PFileName);
        TextOutput out(c.openFiles, f.PFileName, TextOutput::Mode::Atomic);
        detail(f.ViewPath);

        std::string_view line;
        out.writeLine(in.nextLine());
        out.writeLine(in.nextLine());
        in.nextLine();
        in.nextLine();
        out.writeLine("");
        out.writeLine(PColumnHeader);

        c.progress.setProgressMaximum(length);
        c.progress.setProgressValue(0);
        std::uint64_t total = 0;

        LineCompiler compiler(c.station, c.calibration);
        std::string pLine;
        pLine.reserve(256);
        while (in.readLine(line)) {
            total += line.size();
            c.progress.setProgressValue(total);
            if (compiler.compileLine(line, pLine)) out.writeLine(pLine);
        }
        in.close();
        detail(f.PFileName);
        out.commit(false);  // a P file can be compiled again from its D file
        detail("");
        c.progress.setProgressValue(length);
    } catch (const Failure& failure) {
        // The files of this run are closed by now; the unfinished P file is gone with them.
        // The message names the file whose operation failed, not the one being read meanwhile.
        if (!failure.path().empty()) detail(failure.path());
        f.FileGraphMode = 0;
        if (c.reportFailure) c.reportFailure(failure);
        return false;
    }

    if (f.FileGraphMode == 0) {
        c.progress.setStatusCaption(FinishedCaptionPrefix + f.DFileName + " " + f.PFileName);
    } else {
        std::string name = c.revisedName;
        if (name.empty()) {
            auto slash = f.PFileName.find_last_of("/\\");
            name = slash == std::string::npos ? f.PFileName : f.PFileName.substr(slash + 1);
        }
        c.progress.setStatusCaption(FinishedRevisedCaptionPrefix + name);
        f.FileGraphMode = 0;
    }
    c.progress.showViewButtons();
    return true;
}

}  // namespace nimbrel
