#pragma once
// A path as the window shows it, in a label, a tooltip or a message: its control
// characters escaped as korvane-check escapes them, so a name with a newline stays on
// one line. The widgets that show it take it as plain text, never as markup.

#include <QString>

namespace korvane {

QString shown_path(const QString& path);

// `text` (plain, possibly holding a path) as a tooltip: tooltips read a string that
// looks like markup as markup, so it is given as rich text that shows `text` as written.
QString plain_tooltip(const QString& text);

}  // namespace korvane
