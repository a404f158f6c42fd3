/*
 * Escapes a path by way of UTF-8, and turns plain text into unwrapped rich text for tooltips.
 */
#include "check/shown_path.hpp"

#include <QTextDocument>

#include "core/measure/escaped_name.hpp"

namespace korvane {

QString shown_path(const QString& path) { return QString::fromStdString(escaped_name(path.toStdString())); }

QString plain_tooltip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap); }

}  // namespace korvane
