#pragma once
// Every German text the window shows, in one place: its menus and fixed lines, the Info
// commands, the dialogs and the failure messages of the print check. The texts of a
// result block are made by the engine from its codes.

#include <QString>

namespace korvane::texts {

// The window and its menus.
inline const QString window_title = QStringLiteral("Korvane");
inline const QString file_menu = QStringLiteral("Datei");
inline const QString exit_entry = QStringLiteral("Exit");
inline const QString info_menu = QStringLiteral("Info");
inline const QString version_entry = QStringLiteral("Version");
inline const QString homepage_entry = QStringLiteral("Homepage");

inline const QString purpose_line = QStringLiteral("Prüfen der Bilddatei auf Drucktauglichkeit, mindestens 300 DPI.");
inline const QString shrink_warning_line = QStringLiteral("Umwandlung auf 300 DPI verkleinert das Bild.");
inline const QString choose_file_button = QStringLiteral("Datei auswählen zum Analysieren");

// The Info commands.
inline const QString info_title = QStringLiteral("Info");

inline QString version_message(const QString& number) { return QStringLiteral("Version ") + number; }

// `shownAddress` is the home page address as the question shows it (first letter upper case).
inline QString homepage_question(const QString& shownAddress) {
    return QStringLiteral("Möchten Sie die Hersteller Homepage ") + shownAddress +
           QStringLiteral(" in Ihrem Browser öffnen?");
}

// The print check's dialogs.
inline const QString open_title = QStringLiteral("Bilddatei Wählen");
// Cameras write capital extensions, and some ".jpeg"; offer those too.
inline const QString image_files_filter = QStringLiteral("Grafik Dateien (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)");
// "*" rather than "*.*": on Linux "*.*" would hide files whose names have no dot.
inline const QString all_files_filter = QStringLiteral("Alle Dateien (*)");

inline const QString save_title = QStringLiteral("Speichern als");
inline const QString jpg_filter = QStringLiteral("JPG (*.jpg)");
inline const QString png_filter = QStringLiteral("PNG (*.png)");

inline const QString convert_button = QStringLiteral("Datei Umwandeln und neu Speichern");

// The print check's failures.
inline const QString failure_title = QStringLiteral("Korvane");

// The steps the progress window names, and its button.
inline const QString reading_step = QStringLiteral("Datei wird gelesen");
inline const QString converting_step = QStringLiteral("Bild wird umgewandelt");
inline const QString writing_step = QStringLiteral("Datei wird geschrieben");
inline const QString checking_step = QStringLiteral("Datei wird geprüft");
inline const QString cancel_button = QStringLiteral("Abbrechen");

inline QString analysis_failed(const QString& path, const QString& reason) {
    return QStringLiteral("Die Datei „%1“ kann nicht geprüft werden.\n\n%2").arg(path, reason);
}

inline QString conversion_failed(const QString& path, const QString& reason) {
    return QStringLiteral("Die Datei „%1“ wurde nicht geschrieben.\n\n%2").arg(path, reason);
}

}  // namespace korvane::texts
