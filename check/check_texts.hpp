#pragma once
// The German texts the print check shows in the window, beside those the engine makes
// for the result block itself.

#include <QString>

namespace korvane::texts {

inline const QString open_title = QStringLiteral("Bilddatei Wählen");
// Cameras write capital extensions, and some ".jpeg"; offer those too.
inline const QString image_files_filter = QStringLiteral("Grafik Dateien (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)");
// "*" rather than "*.*": on Linux "*.*" would hide files whose names have no dot.
inline const QString all_files_filter = QStringLiteral("Alle Dateien (*)");

inline const QString save_title = QStringLiteral("Speichern als");
inline const QString jpg_filter = QStringLiteral("JPG (*.jpg)");
inline const QString png_filter = QStringLiteral("PNG (*.png)");

inline const QString convert_button = QStringLiteral("Datei Umwandeln und neu Speichern");

inline const QString failure_title = QStringLiteral("Korvane");

inline const QString file_missing = QStringLiteral("Die Datei wurde nicht gefunden.");
inline const QString not_a_regular_file =
    QStringLiteral("Das ist keine gewöhnliche Datei, sondern ein Ordner, ein Gerät oder eine Pipe.");
inline const QString file_too_large =
    QStringLiteral("Die Datei ist größer als 2 GiB; so große Dateien liest Korvane nicht.");

inline QString cannot_read(const QString& systemReason) {
    return QStringLiteral("Die Datei konnte nicht gelesen werden: %1").arg(systemReason);
}

inline QString analysis_failed(const QString& path, const QString& reason) {
    return QStringLiteral("Die Datei „%1“ kann nicht geprüft werden.\n\n%2").arg(path, reason);
}

inline QString conversion_failed(const QString& path, const QString& reason) {
    return QStringLiteral("Die Datei „%1“ wurde nicht geschrieben.\n\n%2").arg(path, reason);
}

}  // namespace korvane::texts
