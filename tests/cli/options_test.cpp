// korvane-check's command line, read by the library without starting the program: what
// each line asks for, which mistake is reported, and that --help and --version win.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/version.hpp"
#include "cli/cli_texts.hpp"
#include "cli/options.hpp"
#include "cli/run.hpp"

namespace korvane::test {
namespace {

// Text and path are made from the same string, so a row needs to give each argument only once.
std::vector<Argument> line(const std::vector<std::string>& texts) {
    std::vector<Argument> arguments;
    for (const std::string& text : texts) arguments.push_back({text, std::filesystem::path(text)});
    return arguments;
}

std::vector<std::string> texts_of(const std::vector<Argument>& arguments) {
    std::vector<std::string> texts;
    for (const Argument& argument : arguments) texts.push_back(argument.text);
    return texts;
}

// What one command line must be read as. In rows for Help and Version only the mode is compared,
// and the fields after it are fillers.
struct ParsedRow {
    const char* name;
    std::vector<std::string> arguments;
    Options::Mode mode;
    bool details;
    std::vector<std::string> files;
    std::string convert_target;

    friend void PrintTo(const ParsedRow& row, std::ostream* out) { *out << row.name; }
};

class ParsedTable : public ::testing::TestWithParam<ParsedRow> {};

TEST_P(ParsedTable, Reads) {
    const ParsedRow& row = GetParam();
    const auto parsed = parse_options(line(row.arguments));
    // The text after << is evaluated only when the assertion fails. That matters here:
    // std::get<UsageError> would throw while parsed holds Options.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
    const auto& options = std::get<Options>(parsed);
    EXPECT_EQ(options.mode, row.mode);
    // Once help or version is asked for, the other options no longer count, so the rows make no
    // promise about them.
    if (row.mode == Options::Mode::Help || row.mode == Options::Mode::Version) return;
    EXPECT_EQ(options.details, row.details);
    // Compares order and repeats too: b.png given twice must be in the list twice.
    EXPECT_EQ(texts_of(options.files), row.files);
    EXPECT_EQ(options.convert_target.text, row.convert_target);
}

using Mode = Options::Mode;

// Two things take an argument's special meaning away: standing after a double dash, and standing
// right after --convert. In {"--convert", "--details", "alt.png"} the second argument becomes the
// target, so details stays false and alt.png is the only file. Elsewhere --help or --version beats
// mistakes on either side of it, and between the two the one further left decides.
INSTANTIATE_TEST_SUITE_P(CommandLine, ParsedTable, ::testing::Values(
    ParsedRow{"files_in_their_order", {"b.png", "a.jpg", "b.png"}, Mode::Check, false, {"b.png", "a.jpg", "b.png"}, ""},
    ParsedRow{"details_anywhere", {"a.jpg", "--details", "b.png"}, Mode::Check, true, {"a.jpg", "b.png"}, ""},
    ParsedRow{"a_lone_dash_is_a_file", {"-"}, Mode::Check, false, {"-"}, ""},
    ParsedRow{"double_dash_ends_the_options", {"--", "-x", "--help", "--details"}, Mode::Check, false,
              {"-x", "--help", "--details"}, ""},
    ParsedRow{"convert_target_then_file", {"--convert", "neu.jpg", "alt.png"}, Mode::Convert, false, {"alt.png"}, "neu.jpg"},
    ParsedRow{"convert_file_then_target", {"alt.png", "--details", "--convert", "neu.jpg"}, Mode::Convert, true,
              {"alt.png"}, "neu.jpg"},
    // The argument after --convert is the target whatever it looks like.
    ParsedRow{"convert_takes_the_next_argument_as_it_is", {"--convert", "--details", "alt.png"}, Mode::Convert, false,
              {"alt.png"}, "--details"},
    ParsedRow{"help", {"--help"}, Mode::Help, false, {}, ""},
    ParsedRow{"short_help", {"-h"}, Mode::Help, false, {}, ""},
    ParsedRow{"version", {"--version"}, Mode::Version, false, {}, ""},
    ParsedRow{"help_after_files", {"a.jpg", "--details", "--help"}, Mode::Help, false, {}, ""},
    ParsedRow{"help_after_an_unknown_option", {"--bunt", "--help"}, Mode::Help, false, {}, ""},
    ParsedRow{"help_before_an_unknown_option", {"--help", "--bunt"}, Mode::Help, false, {}, ""},
    ParsedRow{"version_after_an_unknown_option", {"--bunt", "a.jpg", "--version"}, Mode::Version, false, {}, ""},
    ParsedRow{"help_after_convert_twice", {"--convert", "a.jpg", "--convert", "b.jpg", "c.png", "--help"}, Mode::Help,
              false, {}, ""},
    ParsedRow{"help_without_a_file", {"--details", "-h"}, Mode::Help, false, {}, ""},
    ParsedRow{"the_first_of_help_and_version_wins", {"--version", "--help"}, Mode::Version, false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must be refused. The message is the bare text, without the program name and
// the usage lines that run_korvane_check puts around it.
struct MistakeRow {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;

    friend void PrintTo(const MistakeRow& row, std::ostream* out) { *out << row.name; }
};

class MistakeTable : public ::testing::TestWithParam<MistakeRow> {};

TEST_P(MistakeTable, IsReported) {
    const MistakeRow& row = GetParam();
    const auto parsed = parse_options(line(row.arguments));
    // Stops the test here, because std::get on the next line would throw if the line had been
    // accepted.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_EQ(std::get<UsageError>(parsed).message, row.message);
}

// Of several mistakes the leftmost is reported, and the number of files is judged only after the
// whole line is read: {"--bunt"} alone names the option, not the missing file. A second --convert
// is a mistake before its target is looked for, so {"--convert", "a.jpg", "c.png", "--convert"}
// complains of the repetition and not of a missing target. Messages are compared whole, quotation
// marks included.
INSTANTIATE_TEST_SUITE_P(CommandLine, MistakeTable, ::testing::Values(
    MistakeRow{"nothing", {}, "keine Datei angegeben"},
    MistakeRow{"only_details", {"--details"}, "keine Datei angegeben"},
    MistakeRow{"only_double_dash", {"--"}, "keine Datei angegeben"},
    MistakeRow{"unknown_option", {"--bunt", "a.jpg"}, "unbekannte Option „--bunt“"},
    MistakeRow{"unknown_short_option", {"a.jpg", "-x"}, "unbekannte Option „-x“"},
    MistakeRow{"the_first_of_two_mistakes", {"--farbe", "--bunt", "a.jpg"}, "unbekannte Option „--farbe“"},
    MistakeRow{"a_mistake_before_a_missing_file", {"--bunt"}, "unbekannte Option „--bunt“"},
    MistakeRow{"convert_without_target", {"a.jpg", "--convert"}, "--convert braucht ein ZIEL"},
    MistakeRow{"convert_twice", {"--convert", "a.jpg", "--convert", "b.jpg", "c.png"}, "--convert nur einmal angeben"},
    MistakeRow{"convert_twice_the_second_without_target", {"--convert", "a.jpg", "c.png", "--convert"},
               "--convert nur einmal angeben"},
    // The argument after a second --convert is its target, not the help.
    MistakeRow{"convert_twice_then_help_as_target", {"--convert", "a.jpg", "--convert", "--help", "c.png"},
               "--convert nur einmal angeben"},
    MistakeRow{"convert_without_file", {"--convert", "neu.jpg"}, "keine Datei angegeben"},
    MistakeRow{"convert_two_files", {"--convert", "neu.jpg", "a.png", "b.png"}, "--convert wandelt genau eine DATEI um"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a caller of the program would see, gathered from one run inside the test process.
struct Outcome {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Goes through run_korvane_check with string streams in place of the real outputs, so status,
// output and errors can be compared without starting a process. Each call has fresh streams, and
// nothing carries over from an earlier run.
Outcome run(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const ExitStatus status = run_korvane_check(line(arguments), out, err);
    return {status, out.str(), err.str()};
}

// ParsedRow has no field for decode, so the option is tested here.
TEST(ParsedOptions, DecodeStandsAnywhereBeforeTheDoubleDash) {
    for (const auto& arguments : {std::vector<std::string>{"--decode", "a.jpg"}, {"a.jpg", "--decode", "--details"}}) {
        const auto parsed = parse_options(line(arguments));
        ASSERT_TRUE(std::holds_alternative<Options>(parsed));
        EXPECT_TRUE(std::get<Options>(parsed).decode);
        // Exactly one file shows that neither --decode nor --details was taken for a file name.
        EXPECT_EQ(std::get<Options>(parsed).files.size(), 1u);
    }
    // After the double dash the same word is a file name, so the option must stay off.
    const auto after = parse_options(line({"a.jpg", "--", "--decode"}));
    ASSERT_TRUE(std::holds_alternative<Options>(after));
    EXPECT_FALSE(std::get<Options>(after).decode);
    // Without the option decode is off. A default of true would pass the loop above unnoticed.
    EXPECT_FALSE(std::get<Options>(parse_options(line({"a.jpg"}))).decode);
}

// The three lines are help alone, help after an unknown option, and help after a repeated
// --convert. The last two would be usage errors without --help, yet nothing of the mistake may
// reach standard error.
TEST(RunKorvaneCheck, HelpWinsOverAMistakeAndExitsZero) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"--bunt", "--help"}, {"--convert", "a.jpg", "--convert", "b.jpg", "--help"}}) {
        const Outcome outcome = run(arguments);
        // Only the first argument is printed on failure. It differs in each of the three lines, so
        // it is enough to tell them apart.
        EXPECT_EQ(outcome.status, all_pass) << arguments.front();
        EXPECT_EQ(outcome.out, cli_texts::help) << arguments.front();
        EXPECT_EQ(outcome.err, "") << arguments.front();
    }
}

// There is no file on this line either, so asking for the version also excuses a missing file, not
// just the unknown option.
TEST(RunKorvaneCheck, VersionWinsOverAMistakeAndExitsZero) {
    const Outcome outcome = run({"--bunt", "--version"});
    EXPECT_EQ(outcome.status, all_pass);
    EXPECT_EQ(outcome.out, "korvane-check " + std::string(version()) + "\n");
    EXPECT_EQ(outcome.err, "");
}

// The whole of standard error is compared, so the order is fixed as well: first the mistake, then
// the usage. No line about a.jpg may appear in either stream, which means that a mistaken command
// line ends the run before any result for a file is reported.
TEST(RunKorvaneCheck, AMistakeIsOneLineAndTheUsageOnStandardErrorExitTwo) {
    const Outcome outcome = run({"--bunt", "a.jpg"});
    EXPECT_EQ(outcome.status, some_failed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "korvane-check: unbekannte Option „--bunt“\n"
              "Aufruf: korvane-check [--details] [--decode] DATEI...\n"
              "        korvane-check --convert ZIEL DATEI\n");
}

}  // namespace
}  // namespace korvane::test
