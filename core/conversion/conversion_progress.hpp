#pragma once
// How far a conversion has come, for a window that shows it and offers to stop it.

#include <functional>

namespace korvane {

// What the conversion is doing: decoding and encoding the pixels (a conversion between
// formats writes the new file as it goes), writing the new file (the lossless paths),
// and reading it back before it replaces the target.
enum class ConversionStep { Converting, Writing, Checking };

// Called from the thread that runs convert_to_300dpi() with the step and the fraction of
// it done (0 to 1; below 0 where it cannot tell). Returning false stops the conversion
// at the next report: it writes nothing (the target is as it was) and fails with
// Cancelled. The last report, (Checking, 1), comes after the file is in place, and its
// answer no longer matters. Empty: no reports, never stopped.
using ConversionProgress = std::function<bool(ConversionStep step, double fraction)>;

}  // namespace korvane
