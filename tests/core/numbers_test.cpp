// The number forms, the rounding and the metric rule, against tables.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/measure/decimal_format.hpp"
#include "core/formats/metric_resolution.hpp"
#include "core/measure/rounding.hpp"
#include "tests/core/test_values.hpp"

namespace korvane {
namespace {

// One row pairs a double with the exact text expected for it. The text also becomes the test's
// name through row_name, so no two rows may share a text.
struct DecimalCase {
    double value;
    const char* text;
};

// The expected texts are the shortest digits that read back as the same double, so 0.1 + 0.2 needs
// seventeen of them while 21.17 needs four. Plain forms keep at least one decimal, negative zero
// keeps its sign, and an exponent has a sign and at least two digits.
const DecimalCase decimal_cases[] = {
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {21.0, "21.0"},
    {8.5, "8.5"},
    {21.17, "21.17"},
    {299.9994, "299.9994"},
    {299.974, "299.974"},
    {300.0, "300.0"},
    {100.0, "100.0"},
    {1234567.0, "1234567.0"},
    {0.12, "0.12"},
    {0.001, "0.001"},
    {-1.5, "-1.5"},
    {2.675, "2.675"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1.0 / 3, "0.3333333333333333"},
    {299.99998474121094, "299.99998474121094"},
    {123456789012345.67, "123456789012345.67"},
    {4294967295.0 * 127 / 5000, "109092169.293"},
    // The exponent boundaries: plain from 0.0001 up to below 1e16
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.00009999999999999999, "9.999999999999999e-05"},
    {0.00001, "1e-05"},
    {0.000015, "1.5e-05"},
    {1e-7, "1e-07"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e15, "1000000000000000.0"},
    {1e16, "1e+16"},
    {1.5e16, "1.5e+16"},
    {12345678901234567890.0, "1.2345678901234567e+19"},
    {1e22, "1e+22"},
    {1e100, "1e+100"},
    {-1e-5, "-1e-05"},
    {5e-324, "5e-324"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::infinity(), "inf"},
};

class DecimalTable : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTable, Formats) { EXPECT_EQ(format_decimal(GetParam().value), GetParam().text); }

// Rows are named after the text: "299_9994", "1e_minus_05".
std::string row_name(const char* text) {
    // GoogleTest takes only letters, digits and underscores in a parameter name, so the other
    // characters are spelled out. Writing the sign as a word keeps "0.0" and "-0.0" apart, as 0_0
    // and minus_0_0.
    std::string name;
    for (const char* c = text; *c; ++c) {
        if (*c == '-') name += "minus_";
        else if (*c == '+') name += "plus_";
        else if (*c == '.') name += "_";
        else name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(, DecimalTable, ::testing::ValuesIn(decimal_cases),
                         [](const auto& info) { return row_name(info.param.text); });

// A German locale writes "21,17" and "1.234.567"; these forms never follow it.
struct GermanPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the character with value 3, not the digit '3': groups of three digits.
    std::string do_grouping() const override { return "\3"; }
};

TEST(DecimalFormat, IgnoresTheLocale) {
    // The C++ global locale and the C locale are separate settings, and number code may consult
    // either, so both are changed. This one affects streams created from now on. The locale owns
    // the facet and deletes it with the last locale that uses it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GermanPunctuation));
    // Locale names differ between systems, so the first one installed is taken. If setlocale finds
    // none it returns null and changes nothing, and the checks below then run against the C++
    // punctuation alone.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"})
        if (std::setlocale(LC_ALL, name)) break;
    // These are EXPECT rather than ASSERT, so a failure still reaches the two lines that restore
    // the locales for later tests in the same process.
    EXPECT_EQ(format_decimal(21.17), "21.17");
    EXPECT_EQ(format_decimal(1e-05), "1e-05");
    // Seven digits are enough for grouping to show: a stream that followed the facet would write
    // 1.234.567.
    EXPECT_EQ(format_dpi(whole(1234567)), "1234567");
    EXPECT_EQ(format_dpi(fraction(299.9994)), "299.9994");
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
}

// The kind of the value, not just its size, picks the form: 300 is "300" as a whole and "300.0" as
// a fraction.
TEST(DpiFormat, WholeAsDigitsFractionAsDecimal) {
    EXPECT_EQ(format_dpi(whole(72)), "72");
    EXPECT_EQ(format_dpi(whole(300)), "300");
    EXPECT_EQ(format_dpi(whole(0)), "0");
    EXPECT_EQ(format_dpi(whole(4294967295.0)), "4294967295");
    EXPECT_EQ(format_dpi(fraction(300)), "300.0");
    EXPECT_EQ(format_dpi(fraction(299.9994)), "299.9994");
    EXPECT_EQ(format_dpi(fraction(72.5)), "72.5");
    EXPECT_EQ(format_dpi(whole(72.5)), "72.5");  // not whole after all: no digit is lost
}

struct RoundCase {
    // Used unchanged as the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    double value;
    double rounded;
};

// GoogleTest prints a failing parameter through this operator, which it finds because it shares
// the namespace of RoundCase; without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& out, const RoundCase& c) { return out << c.name; }

// The double's exact binary value decides, and only a true tie goes to the even digit: 0.125 is
// exact and gives 0.12, while the literal 2.675 lies slightly below its decimal and gives 2.67.
// Scaling by 100 first would lose that, since 2.675 * 100 comes out as exactly 267.5. The paired
// "divide_first" and "multiply_first" rows show one size landing on different hundredths by order
// of operations alone.
const RoundCase round_cases[] = {
    {"exact_half_0_125_to_even", 25.0 / 508 * 2.54, 0.12},
    {"exact_half_0_375_to_even", 75.0 / 508 * 2.54, 0.38},
    {"exact_half_15_875_to_even", 450.0 / 72 * 2.54, 15.88},
    {"just_below_2_675", 535.0 / 508 * 2.54, 2.67},
    {"literal_2_675_lies_below", 2.675, 2.67},
    {"literal_1_005_lies_below", 1.005, 1.0},
    {"literal_0_005_lies_above", 0.005, 0.01},
    {"literal_0_125", 0.125, 0.12},
    {"literal_0_625", 0.625, 0.62},
    {"literal_0_875", 0.875, 0.88},
    {"divide_first_3_17", 120.0 / 96 * 2.54, 3.17},
    {"multiply_first_would_be_3_18", 120.0 * 2.54 / 96, 3.18},
    {"divide_first_9_53", 270.0 / 72 * 2.54, 9.53},
    {"multiply_first_would_be_9_52", 270.0 * 2.54 / 72, 9.52},
    {"21_17", 600.0 / 72 * 2.54, 21.17},
    {"whole", 6.0, 6.0},
    {"zero", 0.0, 0.0},
    {"tiny", 1e-300, 0.0},
    {"smallest_subnormal", 5e-324, 0.0},
    {"just_below_a_half_hundredth", 0.004999999999999999, 0.0},
    {"negative_half_to_even", -0.125, -0.12},
    {"large", 123456789.125, 123456789.12},
    {"beyond_2_52", 9007199254740993.0, 9007199254740993.0},
    {"largest_whole_print_size", 4294967295.0 / 0.0254 * 2.54, 429496729500.0},
};

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

// The comparison has no tolerance: the result must be the very double that the two-decimal literal
// denotes.
TEST_P(RoundTable, RoundsByTheExactValue) { EXPECT_EQ(round_to_hundredths(GetParam().value), GetParam().rounded); }

INSTANTIATE_TEST_SUITE_P(, RoundTable, ::testing::ValuesIn(round_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rounding, EveryHundredthRoundsToItself) {
    for (int i = 0; i <= 100000; ++i) {
        // Division rounds correctly, so v is the double nearest to i hundredths, the same one a
        // literal would give. The loop covers 0.00 to 1000.00.
        const double v = i / 100.0;
        ASSERT_EQ(round_to_hundredths(v), v) << i;
    }
}

TEST(PrintSize, DividesFirst) {
    // Exact equality pins the order of operations, because the last bit matters later: 120 pixels
    // at 96 DPI rounds to 3.17 this way and to 3.18 when multiplied first.
    EXPECT_EQ(print_size_cm(120, 96), 120.0 / 96 * 2.54);
    EXPECT_EQ(print_size_cm(600, 300), 5.08);
    // The largest 32-bit pixel count must pass through without wrapping.
    EXPECT_EQ(print_size_cm(4294967295u, 1), 4294967295.0 * 2.54);
}

// The stored resolution is numerator / denominator pixels per unit, and dpi is what it must read
// back as, including whether it counts as whole or as a fraction.
struct MetricCase {
    const char* name;
    std::uint64_t numerator;
    std::uint64_t denominator;
    StoredUnit unit;
    Dpi dpi;
};

std::ostream& operator<<(std::ostream& out, const MetricCase& c) { return out << c.name; }

// N DPI is N * 5000 / 127 per metre, so 300 is 11811.02 and both 11811 and 11812 read as 300,
// while 11810 stays 299.974. 127 DPI is exactly 5000, so 4999 is no rounding of it and stays a
// fraction. Whole counts per centimetre take the nearest DPI instead: 118 * 2.54 = 299.72 gives
// 300, and 63.5 goes up to 64. Inch values get no such allowance, so 299999/1000 stays 299.999.
const MetricCase metric_cases[] = {
    {"m_11811_is_300", 11811, 1, StoredUnit::Metre, whole(300)},
    {"m_11810_is_299_974", 11810, 1, StoredUnit::Metre, fraction(299.974)},
    {"m_11812_rounded_up_is_300", 11812, 1, StoredUnit::Metre, whole(300)},
    {"m_11813_is_300_0502", 11813, 1, StoredUnit::Metre, fraction(300.0502)},
    {"m_2835_is_72", 2835, 1, StoredUnit::Metre, whole(72)},
    {"m_2834_cut_off_is_72", 2834, 1, StoredUnit::Metre, whole(72)},
    {"m_2833_is_71_9582", 2833, 1, StoredUnit::Metre, fraction(71.9582)},
    {"m_3780_is_96", 3780, 1, StoredUnit::Metre, whole(96)},
    {"m_3779_cut_off_is_96", 3779, 1, StoredUnit::Metre, whole(96)},
    {"m_5905_cut_off_is_150", 5905, 1, StoredUnit::Metre, whole(150)},
    {"m_23622_is_600", 23622, 1, StoredUnit::Metre, whole(600)},
    {"m_5906_is_150", 5906, 1, StoredUnit::Metre, whole(150)},
    {"m_0_is_0", 0, 1, StoredUnit::Metre, whole(0)},
    {"m_1_is_0_0254", 1, 1, StoredUnit::Metre, fraction(0.0254)},
    {"m_39_is_1", 39, 1, StoredUnit::Metre, whole(1)},
    {"m_40_rounded_up_is_1", 40, 1, StoredUnit::Metre, whole(1)},
    {"m_41_is_1_0414", 41, 1, StoredUnit::Metre, fraction(1.0414)},
    {"m_4999_one_off_an_exact_5000_is_a_fraction", 4999, 1, StoredUnit::Metre, fraction(126.9746)},
    {"m_5000_is_127", 5000, 1, StoredUnit::Metre, whole(127)},
    {"m_largest", 4294967295, 1, StoredUnit::Metre, fraction(109092169.293)},
    {"cm_118_is_300", 118, 1, StoredUnit::Centimetre, whole(300)},
    {"cm_11811_100_is_300", 11811, 100, StoredUnit::Centimetre, whole(300)},
    {"cm_23622_200_is_300", 23622, 200, StoredUnit::Centimetre, whole(300)},
    {"cm_11810_100_is_299_974", 11810, 100, StoredUnit::Centimetre, fraction(299.974)},
    {"cm_11812_100_is_300", 11812, 100, StoredUnit::Centimetre, whole(300)},
    {"cm_1182_10_is_300", 1182, 10, StoredUnit::Centimetre, whole(300)},
    {"cm_1183_10_is_300_482", 1183, 10, StoredUnit::Centimetre, fraction(300.482)},
    {"cm_1181_10_is_300", 1181, 10, StoredUnit::Centimetre, whole(300)},
    {"cm_28_is_71", 28, 1, StoredUnit::Centimetre, whole(71)},
    {"cm_25_half_way_rounds_up", 25, 1, StoredUnit::Centimetre, whole(64)},
    {"cm_0_is_0", 0, 7, StoredUnit::Centimetre, whole(0)},
    {"cm_1_1000_is_0_00254", 1, 1000, StoredUnit::Centimetre, fraction(0.00254)},
    {"cm_largest_over_largest", 4294967295, 4294967295, StoredUnit::Centimetre, fraction(2.54)},
    {"cm_largest", 4294967295, 1, StoredUnit::Centimetre, whole(10909216929)},
    {"inch_300", 300, 1, StoredUnit::Inch, whole(300)},
    {"inch_600_2", 600, 2, StoredUnit::Inch, whole(300)},
    {"inch_299999_1000", 299999, 1000, StoredUnit::Inch, fraction(299.999)},
    {"inch_3001_10", 3001, 10, StoredUnit::Inch, fraction(300.1)},
    {"inch_1_3", 1, 3, StoredUnit::Inch, fraction(1.0 / 3)},
    {"inch_0", 0, 5, StoredUnit::Inch, whole(0)},
};

class MetricTable : public ::testing::TestWithParam<MetricCase> {};

TEST_P(MetricTable, Converts) {
    const auto& c = GetParam();
    EXPECT_EQ(dpi_from_stored(c.numerator, c.denominator, c.unit), c.dpi);
}

INSTANTIATE_TEST_SUITE_P(, MetricTable, ::testing::ValuesIn(metric_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every whole DPI a writer can store, its exact encoding N * q / 127 rounded down or up,
// reads back as N: per metre, and per centimetre in hundredths. (A whole number per
// centimetre is 2.54 DPI a step, so there the nearest N wins; see the table.)
TEST(MetricRule, EveryWholeDpiWrittenRoundedDownOrUpReadsBackWhole) {
    // Both layouts share q because a metre holds 100 centimetres: pixels per metre and hundredths
    // of a pixel per centimetre are the same number, N / 0.0254 = N * 5000 / 127.
    const struct {
        std::uint64_t denominator;
        StoredUnit unit;
        std::uint64_t q;  // N's encoding is N * q / 127 units
    } layouts[] = {{1, StoredUnit::Metre, 5000}, {100, StoredUnit::Centimetre, 5000}};
    for (const auto& layout : layouts) {
        // Neighbouring DPI values lie about 39 units apart, so the rounded encodings of one never
        // meet those of the next. Zero is left to the table.
        for (std::uint64_t n = 1; n <= 20000; ++n) {
            const std::uint64_t down = n * layout.q / 127;
            // Adding 126 before the integer division rounds up. For 300, 1500000 / 127 gives 11811
            // down and 11812 up; for a multiple of 127 the division is exact and both are equal.
            const std::uint64_t up = (n * layout.q + 126) / 127;
            for (const std::uint64_t stored : {down, up})
                ASSERT_EQ(dpi_from_stored(stored, layout.denominator, layout.unit), whole(static_cast<double>(n)))
                    << stored << "/" << layout.denominator << " for " << n;
        }
    }
}

}  // namespace
}  // namespace korvane
