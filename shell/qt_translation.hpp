#pragma once
// Qt's own texts (standard buttons, the file dialogs) in German, from the copy of Qt's
// translation embedded in the program, whatever the system's language.

class QCoreApplication;

namespace korvane {

// Installs the embedded German translation of Qt's texts into `application`, which owns
// it from then on. Korvane's own texts are German as written and pass through no
// translator. Returns false, changing nothing, when the embedded file cannot be read.
bool install_qt_translation(QCoreApplication& application);

}  // namespace korvane
