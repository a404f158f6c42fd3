#pragma once
// The German sentence a user reads for a conversion that wrote nothing.

#include <string>

#include "core/codecs/conversion_failure.hpp"

namespace korvane {

// One German sentence, UTF-8, with the operating system's reason appended where there
// is one: "Die Datei konnte nicht geschrieben werden: Kein Platz mehr auf dem Datenträger".
std::string conversion_failure_text(const ConversionFailure& failure);

}  // namespace korvane
