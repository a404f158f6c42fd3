#pragma once
// The German texts of korvane-check beyond those the engine makes for a result block.

#include <string>
#include <string_view>

// An engine built without its codecs converts only losslessly, between equal formats.
#ifdef KORVANE_CORE_CODECS
#define KORVANE_CHECK_CONVERT_NOTE ""
#else
// A macro rather than a constant, because only literals are joined with their neighbours at
// compile time. The 14 leading spaces line it up with the option descriptions, and it brings its
// own line break so that --help starts a new line.
#define KORVANE_CHECK_CONVERT_NOTE "              (Dieser Build wandelt nur JPEG in JPEG und PNG in PNG um.)\n"
#endif

namespace korvane::cli_texts {

// Begins the error lines of check_files() and convert_file(), as in "korvane-check: a.jpg:
// reason".
inline constexpr std::string_view program = "korvane-check";

inline constexpr std::string_view usage =
    "Aufruf: korvane-check [--details] [--decode] DATEI...\n"
    "        korvane-check --convert ZIEL DATEI";

inline constexpr std::string_view help =
    "Aufruf: korvane-check [--details] [--decode] DATEI...\n"
    "        korvane-check --convert ZIEL DATEI\n"
    "Prüft, ob Bilddateien Druckqualität haben: mindestens 300 DPI auf beiden Achsen.\n"
    "Zeigt für jede Datei den Pfad, Breite und Höhe im Druck (cm, Pixel, DPI) und das\n"
    "Urteil, mit einer Leerzeile zwischen den Dateien. Gelesen werden nur die Kopfdaten\n"
    "von JPEG, PNG, TIFF, BMP, WebP und GIF, nicht die Bilddaten (siehe --decode).\n"
    "\n"
    "  --details   unter jedem Ergebnis eine Zeile je Feld, das eine Auflösung angibt:\n"
    "              sein Name, sein Wert wie gespeichert und in DPI. Die Datei hat die\n"
    "              niedrigste davon, denn Programme lesen verschiedene Felder.\n"
    "  --decode    dekodiert auch die Bilddaten von JPEG und PNG, wie ein Bildprogramm\n"
    "              sie liest, und meldet eine Datei mit beschädigten Bilddaten als\n"
    "              nicht prüfbar (Exit-Status 2). Liest jede Datei ganz und dauert\n"
    "              daher länger; gedacht für Stapelprüfungen vor dem Druck.\n"
    "  --convert ZIEL\n"
    "              schreibt DATEI als ZIEL neu, mit 300 x 300 DPI und denselben Pixeln\n"
    "              (JPEG für .jpg/.jpeg, PNG für .png, TIFF für .tif/.tiff; zwischen\n"
    "              gleichen Formaten verlustfrei), und zeigt das Ergebnis für ZIEL. ZIEL\n"
    "              wird erst ersetzt, wenn die neue Datei vollständig geschrieben und\n"
    "              geprüft ist.\n"
    KORVANE_CHECK_CONVERT_NOTE
    "  --help      diese Hilfe\n"
    "  --version   die Version\n"
    "\n"
    "Exit-Status: 0, wenn jede Datei Druckqualität hat; 1, wenn mindestens eine sie nicht\n"
    "hat; 2, wenn eine Datei nicht geprüft werden konnte oder die Argumente falsch sind.\n"
    "Mit --convert: 2 nur, wenn nichts geschrieben wurde (ZIEL ist, wie es war). Ist\n"
    "ZIEL ersetzt, 0, wenn es Druckqualität hat, und 1, wenn nicht. Konnte danach sein\n"
    "Ordner nicht auf den Datenträger gesichert werden, sagt das eine eigene Zeile. Lässt\n"
    "es sich zur Anzeige nicht noch einmal lesen, sagt auch das eine eigene Zeile, und der\n"
    "Status ist 0, denn vor dem Ersetzen wurde es als 300 x 300 DPI geprüft.\n";

// These messages are bare phrases without program name, full stop or line break, so that they can
// follow a prefix.
inline constexpr std::string_view no_file = "keine Datei angegeben";
inline constexpr std::string_view convert_needs_target = "--convert braucht ein ZIEL";
inline constexpr std::string_view convert_twice = "--convert nur einmal angeben";
inline constexpr std::string_view convert_one_file = "--convert wandelt genau eine DATEI um";

// Said when the written target, checked and in place, cannot be read again to be shown.
inline constexpr std::string_view written_but_not_shown =
    "ist geschrieben und wurde vor dem Ersetzen als 300 x 300 DPI geprüft; nur das erneute Lesen zur Anzeige "
    "schlug fehl";

// With --decode, for a file whose headers are sound but whose image data do not decode.
inline constexpr std::string_view image_data_damaged =
    "Die Bilddaten der Datei sind beschädigt und lassen sich nicht fehlerfrei lesen.";

// Said when memory runs out where no step had a more precise word for it.
inline constexpr std::string_view out_of_memory = "nicht genug Arbeitsspeicher frei; abgebrochen";

// For --foo this gives: unbekannte Option „--foo“.
inline std::string unknown_option(std::string_view option) {
    return "unbekannte Option „" + std::string(option) + "“";
}

}  // namespace korvane::cli_texts
