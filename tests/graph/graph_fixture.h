#pragma once
// The graph's state with the values its references bind to, a surface that records what is
// drawn, and P files written into a folder of the test's own.
#include "graph/graph_plot.h"
#include "graph/graph_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nimbrel::test {

struct GraphStateFixture {
    GraphTable table;
    int fileGraphMode = 0;
    std::string sampleText = "Sample rate";
    int unitSampleRate = 0;
    GraphWindowState state{.graph = table,
                           .FileGraphMode = fileGraphMode,
                           .SampleText = sampleText,
                           .UnitSampleRate = unitSampleRate};

    void setRow(int row, std::array<double, GraphColumns> values) {
        table.GraphSamples[static_cast<size_t>(row)] = values;
    }
};

struct DrawOp {
    bool point;
    double x1, y1, x2, y2;
    long colour;
};

class RecordingSurface : public GraphSurface {
  public:
    void pset(double x, double y, long colour) override {
        ops.push_back({true, x, y, x, y, colour});
    }
    void line(double x1, double y1, double x2, double y2, long colour) override {
        ops.push_back({false, x1, y1, x2, y2, colour});
    }
    std::vector<DrawOp> ops;
};

// A folder of the test's own, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("nimbrel_graph_" + std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Writes lines joined by CR LF.
inline void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines)
        out << l << "\r\n";
}

// The four header lines of a live P file, then `samples` data lines with eleven values each.
inline std::vector<std::string> pFileLines(int samples,
                                           const std::string& rateLine = "Rate 0  secs") {
    std::vector<std::string> lines = {
        "Nimbrel live data 05JUL03 14:30:59", rateLine, "",
        "Count\tHumid\tSoil\tLight\tWater\tTemp\tmB\tKPH\tAngle\tMPH\tChill\tRain\t"};
    for (int i = 1; i <= samples; ++i)
        lines.push_back(std::to_string(i) + "\t48\t20\t60\t5\t12.5\t1013\t9.6\t270\t6\t-3\t0\t");
    return lines;
}

// A live display with the value texts the graph's live labels copy.
inline LiveDisplay liveTexts() {
    LiveDisplay d;
    d.HumidQty = "48%";
    d.SoilQty = "20%";
    d.LightQty = "60%";
    d.WaterQty = "5%";
    d.TempQtyC0 = "21.0C";
    d.BaromQty = "1013mB";
    d.WindQtyK0 = "29.8";
    d.TempQtyF0 = "69.8F";
    d.WindQtyM0 = "18.6";
    return d;
}

}  // namespace nimbrel::test
