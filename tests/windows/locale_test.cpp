// Numbers in the result block read the same whatever locale the process runs in: a
// German or French user's C locale, or a C++ global locale with a decimal comma.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <string>

#include "core/texts/block_texts.hpp"
#include "core/measure/decimal_format.hpp"

namespace korvane {
namespace {

struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Puts the process in a locale with a decimal comma for one test and back to "C" after.
class CommaLocale {
public:
    explicit CommaLocale(const char* c_locale_name)
        : c_locale_(std::setlocale(LC_ALL, c_locale_name)),
          previous_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {}
    ~CommaLocale() {
        std::locale::global(previous_);
        std::setlocale(LC_ALL, "C");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool c_locale_taken() const { return c_locale_ != nullptr; }

private:
    const char* c_locale_;
    std::locale previous_;
};

class NumbersInEveryLocale : public testing::TestWithParam<const char*> {};

TEST_P(NumbersInEveryLocale, PrintWithADecimalPoint) {
    CommaLocale locale(GetParam());
    ASSERT_TRUE(locale.c_locale_taken()) << "Windows knows no locale " << GetParam();
    // The locale really changes what locale-aware formatting prints, so what follows
    // would notice a formatter that listens to it.
    char with_locale[16];
    std::snprintf(with_locale, sizeof with_locale, "%.1f", 8.5);
    ASSERT_STREQ(with_locale, "8,5");

    EXPECT_EQ(format_decimal(8.5), "8.5");
    EXPECT_EQ(format_decimal(21.0), "21.0");
    EXPECT_EQ(format_decimal(299.9994), "299.9994");
    EXPECT_EQ(format_decimal(1e-05), "1e-05");
    EXPECT_EQ(format_decimal(1e16), "1e+16");
    EXPECT_EQ(format_dpi(Dpi{300.0, false}), "300.0");
    EXPECT_EQ(format_dpi(Dpi{11811.0, true}), "11811");
}

TEST_P(NumbersInEveryLocale, ResultLinesAreTheSameAsInTheCLocale) {
    const Dpi fraction{299.9994, false};
    const auto analysed =
        analyse_info(ImageInfo{Format::Png, 4961, 3508, {ResolutionField{FieldKind::PngPhys, "", fraction, fraction}}});
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysed));
    const auto& analysis = std::get<Analysis>(analysed);
    const std::string width_in_c = width_line(analysis);
    const std::string height_in_c = height_line(analysis);

    CommaLocale locale(GetParam());
    ASSERT_TRUE(locale.c_locale_taken());
    EXPECT_EQ(width_line(analysis), width_in_c);
    EXPECT_EQ(height_line(analysis), height_in_c);
    // No thousands separator, no decimal comma: the numbers as the engine formats them.
    EXPECT_NE(width_in_c.find(" 42.0 cm, 4961 Pixel, 299.9994 DPI"), std::string::npos) << width_in_c;
    EXPECT_NE(height_in_c.find(" 29.7 cm, 3508 Pixel, 299.9994 DPI"), std::string::npos) << height_in_c;
}

INSTANTIATE_TEST_SUITE_P(WindowsLocales, NumbersInEveryLocale,
                         testing::Values("German_Germany.1252", "French_France.1252", "Dutch_Netherlands.1252"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('_'));
                         });

}  // namespace
}  // namespace korvane
