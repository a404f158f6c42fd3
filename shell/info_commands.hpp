#pragma once
// The commands of the "Info" menu. Both are modal over `parent` and touch nothing in
// the window.

#include <QString>

class QWidget;

namespace korvane {

class Dialogs;

// Shows the program's version in an information box.
void info_version(QWidget* parent, Dialogs& dialogs);

// Asks whether to open `address` in the browser and opens it only on Yes. Whether a
// browser actually starts is not checked.
void info_homepage(QWidget* parent, Dialogs& dialogs, const QString& address);

}  // namespace korvane
