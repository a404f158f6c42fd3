#pragma once
// The German texts of korvane-check beyond those the engine makes for a result block.

#include <string>
#include <string_view>

namespace korvane::cli_texts {

inline constexpr std::string_view program = "korvane-check";

inline constexpr std::string_view usage = "Aufruf: korvane-check [--details] DATEI...";

inline constexpr std::string_view help =
    "Aufruf: korvane-check [--details] DATEI...\n"
    "Prüft, ob Bilddateien Druckqualität haben: mindestens 300 DPI auf beiden Achsen.\n"
    "Zeigt für jede Datei den Pfad, Breite und Höhe im Druck (cm, Pixel, DPI) und das\n"
    "Urteil, mit einer Leerzeile zwischen den Dateien. Gelesen werden nur die Kopfdaten\n"
    "von JPEG, PNG, TIFF, BMP, WebP und GIF.\n"
    "\n"
    "  --details   unter jedem Ergebnis eine Zeile je Feld, das eine Auflösung angibt:\n"
    "              sein Name, sein Wert wie gespeichert und in DPI. Die Datei hat die\n"
    "              niedrigste davon, denn Programme lesen verschiedene Felder.\n"
    "  --help      diese Hilfe\n"
    "  --version   die Version\n"
    "\n"
    "Exit-Status: 0, wenn jede Datei Druckqualität hat; 1, wenn mindestens eine sie nicht\n"
    "hat; 2, wenn eine Datei nicht geprüft werden konnte oder die Argumente falsch sind.\n";

inline constexpr std::string_view no_file = "keine Datei angegeben";

// A detail for a file that is no regular file (the system has no words for that).
inline constexpr std::string_view not_a_regular_file = "keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe";

inline std::string unknown_option(std::string_view option) {
    return "unbekannte Option „" + std::string(option) + "“";
}

}  // namespace korvane::cli_texts
