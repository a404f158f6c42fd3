/*
 * Loads the embedded texts into a translator parented to `application`, which keeps it alive for
 * lookups; a failed load deletes it.
 */
#include "shell/qt_translation.hpp"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

namespace korvane {

bool install_qt_translation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral(":/korvane/translations/qtbase_de.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace korvane
