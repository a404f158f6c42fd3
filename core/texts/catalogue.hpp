#pragma once
// The one catalogue of the engine's reasons in German: each code of a failed read, analysis
// or conversion becomes its sentence here and nowhere else, for the window and korvane-check
// alike. The layers below only name codes.

#include <string>
#include <string_view>

#include "core/codecs/conversion_failure.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/analysis.hpp"

namespace korvane {

// The German sentence for a failed read, ending in a full stop, with the system's reason
// where it gave one: "Die Datei konnte nicht geöffnet werden: Zugriff verweigert."
std::string read_failure_text(const ReadFailure& failure);

// The German reason for a failed analysis, without the file's name: one sentence.
std::string_view failure_text(Failure failure);

// The same with the system's own words or another detail in parentheses before the
// full stop, when `detail` is not empty: "Die Datei kann nicht gelesen werden (Permission denied)."
std::string failure_message(Failure failure, std::string_view detail = {});

// One German sentence, UTF-8, for a conversion that wrote nothing, with the operating
// system's reason appended where there is one:
// "Die Datei konnte nicht geschrieben werden: Kein Platz mehr auf dem Datenträger."
std::string conversion_failure_text(const ConversionFailure& failure);

}  // namespace korvane
