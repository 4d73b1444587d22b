// Numbers as typed, read from files and written on screen and into data files.
#include "station/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

TEST(ReadNumber, TakesTheLeadingNumberOfTheText) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"22.9C", 22.9},   {"-538", -538}, {"", 0},         {"abc", 0},    {"12", 12},
        {"  12 .5", 12.5}, {"1 2 3", 123}, {".5", 0.5},     {"-.5", -0.5}, {"+7", 7},
        {"- 5", -5},       {"5-3", 5},     {"1.2.3", 1.2},  {"3.", 3},     {".", 0},
        {"-", 0},          {"\t8\n", 8},   {"0FED", 0},     {"95", 95},    {"1,5", 1},
        {"&h1F", 31},      {"&HfF", 255},  {" &H 1 0", 16}, {"&H", 0},     {"&HZ", 0},
        {"&H3FFF", 16383}, {"&H-5", 0},    {"&x10", 0},     {"007", 7},    {"-0", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadNumber, NeverGivesANegativeZero) {
    for (const char* text : {"-0", "-0.0", "- 0", "-.", ""})
        EXPECT_FALSE(std::signbit(readNumber(text))) << '"' << text << '"';
}

TEST(ReadNumber, ReadsLongDigitRunsExactly) {
    EXPECT_EQ(readNumber("123456789012345"), 123456789012345.0);
    EXPECT_EQ(readNumber("0.1"), 0.1);  // the nearest double, as a compiler reads it
    EXPECT_EQ(readNumber("999.4"), 999.4);
}

TEST(ReadHexEntry, ReadsTheLeadingHexadecimalDigits) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0FED", 4077}, {"03D2", 978}, {"1533", 5427}, {"1209", 4617},  {"2000", 8192},
        {"0024", 36},   {"0336", 822}, {"0017", 23},   {"3fff", 16383}, {"", 0},
        {"XY", 0},      {"12G4", 18},  {" 1A", 26},    {"-5", 0},       {"&H10", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(readHexEntry(c.text), c.value) << '"' << c.text << '"';
}

TEST(Rounding, RoundGoesToTheEvenNeighbourOnATieAndFloorGoesDown) {
    struct Case {
        double x, rounded, floored;
    } cases[] = {
        {0.5, 0, 0},       {1.5, 2, 1},       {2.5, 2, 2},  {3.5, 4, 3},   {-0.5, 0, -1},
        {-1.5, -2, -2},    {-2.5, -2, -3},    {2.4, 2, 2},  {2.6, 3, 2},   {-2.6, -3, -3},
        {228.5, 228, 228}, {229.5, 230, 229}, {-3, -3, -3}, {-0.1, 0, -1}, {7, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundEven(c.x), c.rounded) << c.x;
        EXPECT_EQ(floorOf(c.x), c.floored) << c.x;
    }
}

struct FormCase {
    double x;
    const char* text;
};

TEST(ScreenNumber, WritesTheShortestDecimalWithAZeroBeforeThePoint) {
    const FormCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {22.8, "22.8"},
        {1016, "1016"},
        {-538, "-538"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E+15"},
        {18.675, "18.675"},
        {0.0001, "0.0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenNumber(c.x), c.text) << c.x;
}

// The screen form is printf's "%.15g" with an upper-case E, for any value: a sweep of values of
// every size, whole and not, against the C library's own text.
TEST(ScreenNumber, IsTheFifteenDigitFormOfTheCLibraryForValuesOfEverySize) {
    std::mt19937_64 random(20270103);
    std::vector<double> values = {1e15,
                                  -1e15,
                                  999999999999999,
                                  1e16,
                                  1e-5,
                                  1e-4,
                                  0.1,
                                  1e300,
                                  -1e-300,
                                  5e-324,
                                  1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const double x = unit(random) * std::pow(10.0, exponent(random));
        values.push_back(x);
        values.push_back(std::round(x));
        values.push_back(std::round(x * 10) / 10);
    }
    for (double x : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15g", x);
        for (char& c : expected)
            if (c == 'e') c = 'E';
        if (x == 0) std::strcpy(expected, "0");
        ASSERT_EQ(screenNumber(x), expected) << x;
    }
}

TEST(ScreenNumber, PointZeroFormAddsDotZeroToWholeValuesOnly) {
    const FormCase cases[] = {
        {21, "21.0"}, {0, "0.0"}, {-3, "-3.0"}, {69.8, "69.8"}, {0.4, "0.4"}, {200, "200.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenNumberPointZero(c.x), c.text) << c.x;
}

TEST(FileNumber, CommonFormHasNoZeroBeforeThePoint) {
    const FormCase cases[] = {
        {0.5, ".5"},       {-0.5, "-.5"},
        {0.6, ".6"},       {0, "0"},
        {-0.0, "0"},       {52, "52"},
        {-5, "-5"},        {999.4, "999.4"},
        {29.8, "29.8"},    {1.0 / 3, ".333333333333333"},
        {0.1 + 0.2, ".3"}, {225, "225"},
        {-0.05, "-.05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileNumber(c.x), c.text) << c.x;
}

TEST(FileNumber, ColumnVariantsForTempChillAndMph) {
    // Temp and Chill: ".0" added to whole values.
    const FormCase pointZero[] = {
        {21, "21.0"}, {0, "0.0"}, {-3, "-3.0"}, {22.8, "22.8"}, {0.5, ".5"}, {-0.5, "-.5"},
    };
    for (const auto& c : pointZero)
        EXPECT_EQ(fileNumberPointZero(c.x), c.text) << c.x;
    // MPH: a "0" in front of a value between 0 and 1 only.
    const FormCase leadingZero[] = {
        {0.3, "0.3"}, {0.4, "0.4"}, {0, "0"}, {1.5, "1.5"}, {18.6, "18.6"}, {-0.5, "-.5"},
    };
    for (const auto& c : leadingZero)
        EXPECT_EQ(fileNumberLeadingZero(c.x), c.text) << c.x;
}

TEST(AppendFileNumber, AppendsExactlyTheFileFormForAWideSpreadOfValues) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1e15,
                                  -1e15,
                                  999999999999999,
                                  -999999999999999,
                                  1e16,
                                  1e-5,
                                  -1e-5,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest()};
    std::mt19937_64 random(20030627);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::uniform_int_distribution<long long> whole(-20000, 20000);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(unit(random) * std::pow(10.0, exponent(random)));  // any scale
        values.push_back(static_cast<double>(whole(random)));               // counts, raw values
        values.push_back(static_cast<double>(whole(random)) / 10);          // tenths
        values.push_back(5 * (1.494 * static_cast<double>(whole(random))) / 8);
    }
    for (double x : values) {
        std::string out = "12\t";
        appendFileNumber(out, x);
        ASSERT_EQ(out, "12\t" + fileNumber(x)) << x;
    }
}

TEST(HexText, UpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(hexText(1016), "3F8");
    EXPECT_EQ(hexText(10), "A");
    EXPECT_EQ(hexText(0), "0");
    EXPECT_EQ(hexText(32895), "807F");
}

}  // namespace
}  // namespace nimbrel
