#pragma once
// The German texts of the window and its Info commands, in one place. The texts of a
// result block are made by the engine from its codes.

#include <QStringView>

namespace korvane::texts {

inline constexpr QStringView windowTitle = u"Korvane";

inline constexpr QStringView fileMenu = u"Datei";
inline constexpr QStringView exitEntry = u"Exit";
inline constexpr QStringView infoMenu = u"Info";
inline constexpr QStringView versionEntry = u"Version";
inline constexpr QStringView homepageEntry = u"Homepage";

inline constexpr QStringView purposeLine = u"Prüfen der Bilddatei auf Drucktauglichkeit, mindestens 300 DPI.";
inline constexpr QStringView shrinkWarningLine = u"Umwandlung auf 300 DPI verkleinert das Bild.";
inline constexpr QStringView chooseFileButton = u"Datei auswählen zum Analysieren";

inline constexpr QStringView infoTitle = u"Info";
inline constexpr QStringView versionPrefix = u"Version ";  // followed by the version number
// The question wraps the home page address, shown with its first letter in upper case.
inline constexpr QStringView homepageQuestionStart = u"Möchten Sie die Hersteller Homepage ";
inline constexpr QStringView homepageQuestionEnd = u" in Ihrem Browser öffnen?";

}  // namespace korvane::texts
