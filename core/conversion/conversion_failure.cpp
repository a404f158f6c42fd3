// The German texts of failed conversions, all in one table.

#include <array>
#include <string_view>
#include <utility>

#include "core/conversion/conversion_failure_text.hpp"

namespace korvane {
namespace {

using E = ConversionError;

// Each sentence without its final full stop, so that the system's reason can follow a colon.
constexpr std::array<std::pair<E, std::string_view>, 48> texts{{
    {E::UnknownExtension, "Unbekannte Dateiendung: bitte als .jpg, .png oder .tif speichern"},
    {E::SourceNotAnImage, "Die Quelldatei ist kein Bild, das Korvane lesen kann"},
    {E::SourceDamaged, "Die Quelldatei ist beschädigt und wurde nicht umgewandelt"},
    {E::SourceEndsEarly, "Die Bilddaten der Quelldatei sind unvollständig; sie wurde nicht umgewandelt"},
    {E::SourceTooLarge, "Das Bild ist zu groß zum Umwandeln (mehr als 1 GiB im Speicher)"},
    {E::DecodeFailed, "Das Bild konnte nicht gelesen werden"},
    {E::JpegCannotHoldTransparency, "JPEG kann keine Transparenz speichern: bitte als PNG speichern"},
    {E::JpegCannotHoldPalette, "JPEG kann keine Farbpalette speichern: bitte als PNG speichern"},
    {E::PngCannotHoldCmyk, "PNG kann keine CMYK-Farben speichern: bitte als TIFF speichern"},
    {E::CmykTransparencyOnlyInTiff,
     "Das Bild hat CMYK-Farben mit Transparenz; JPEG kann keine Transparenz speichern und PNG keine CMYK-Farben: bitte als TIFF speichern"},
    {E::EncodeFailed, "Das Bild konnte nicht kodiert werden"},
    {E::MetadataTooLarge, "Die Exif-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {E::CannotCreate, "Die Datei konnte nicht angelegt werden"},
    {E::CannotWrite, "Die Datei konnte nicht geschrieben werden"},
    {E::NotDeclared300, "Die neue Datei hätte nicht 300 × 300 DPI deklariert und wurde nicht geschrieben"},
    {E::CannotReplace, "Die vorhandene Datei konnte nicht ersetzt werden"},
    {E::NoEncoder, "Dieser Build wandelt nur JPEG in JPEG und PNG in PNG um: bitte dasselbe Format wählen"},
    {E::SameFormatOnly,
     "Als WebP oder BMP speichert Korvane nur Dateien desselben Formats (verlustfrei): bitte als .jpg, .png oder .tif speichern"},
    {E::NoResolutionField,
     "Diese BMP-Datei hat einen alten Dateikopf ohne Feld für die Auflösung: bitte als PNG speichern"},
    {E::ExifDamaged, "Die Exif-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {E::IccProfileDamaged,
     "Das Farbprofil (ICC) der Quelldatei ist beschädigt oder unvollständig und kann nicht übertragen werden"},
    {E::XmpDamaged, "Die XMP-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {E::IptcDamaged, "Die IPTC-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {E::IccTooLargeForJpeg, "Das Farbprofil (ICC) des Bildes ist zu groß für JPEG: bitte als PNG speichern"},
    {E::XmpTooLargeForJpeg, "Die XMP-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {E::IptcTooLargeForJpeg, "Die IPTC-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {E::ExtendedXmpIntoPng,
     "Die erweiterten XMP-Daten der JPEG-Datei können nicht in PNG übertragen werden: bitte als JPEG speichern"},
    {E::ExtendedXmpIntoTiff,
     "Die erweiterten XMP-Daten der JPEG-Datei können nicht in TIFF übertragen werden: bitte als JPEG speichern"},
    {E::ThumbnailNotCarried,
     "Das Vorschaubild in den Exif-Daten der Quelldatei ist beschädigt oder so gespeichert, dass TIFF es nicht aufnehmen kann: bitte als JPEG oder PNG speichern"},
    {E::IccDoesNotMatchPixels,
     "Das Farbprofil (ICC) der Quelldatei passt nicht zu den Farben des neuen Bildes und kann nicht übertragen werden"},
    {E::SeveralPictures,
     "Die Datei enthält mehrere Bilder (eine Animation oder mehrere Seiten); Korvane wandelt nur Dateien mit einem einzigen Bild um"},
    {E::TiffColoursNotReadable,
     "Die Farben dieser TIFF-Datei (Lab oder ein anderes Farbmodell als Grau, RGB, Palette und CMYK) kann Korvane nur als TIFF unverfälscht speichern: bitte als TIFF speichern"},
    {E::Cancelled, "Die Umwandlung wurde abgebrochen; es wurde nichts geschrieben"},
    {E::NameTooLong, "Der Dateiname ist für dieses Dateisystem zu lang"},
    {E::ReadBackIoError, "Die geschriebene Datei konnte zur Prüfung nicht gelesen werden und wurde verworfen"},
    {E::ReadBackDiffers, "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen"},
    {E::TargetNotRegular, "Das Ziel ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe; es wurde nicht ersetzt"},
    {E::TargetHardLinked, "Das Ziel hat weitere harte Verknüpfungen, die beim Ersetzen getrennt würden; bitte unter neuem Namen speichern"},
    {E::CannotKeepAttributes, "Die Zugriffsrechte oder erweiterten Attribute der vorhandenen Datei konnten nicht übernommen werden; sie wurde nicht ersetzt"},
    {E::FolderNotFlushed, "Die neue Datei ist geschrieben, aber ihr Ordner konnte nicht auf den Datenträger gesichert werden; nach einem Stromausfall kann die alte Datei zurück sein"},
    {E::TargetLinkLoop, "Das Ziel ist eine symbolische Verknüpfung, die im Kreis führt; es wurde nichts geschrieben"},
    {E::TargetLinkDangling, "Das Ziel ist eine symbolische Verknüpfung in einen Ordner, den es nicht gibt; es wurde nichts geschrieben"},
    {E::PngTextTooLarge, "Ein komprimierter Textblock der PNG-Datei mit Metadaten (Exif, XMP, IPTC, ICC) wäre entpackt größer als 16 MiB; Korvane entpackt ihn nicht"},
    {E::PngTextsTooLarge, "Die komprimierten Textblöcke der PNG-Datei mit Metadaten (Exif, XMP, IPTC, ICC) wären entpackt zusammen größer als 64 MiB; Korvane entpackt sie nicht"},
    {E::SourceChanged, "Die Datei wurde während des Lesens von einem anderen Programm verändert"},
    {E::SourceUnreadable, "Die Quelldatei konnte nicht gelesen werden"},
    {E::ChangedSinceAnalysis, "Die Datei wurde seit der Prüfung verändert; bitte erneut auswählen"},
    {E::OutOfMemory, "Für die Umwandlung ist nicht genug Arbeitsspeicher frei"},
}};

}  // namespace

// Builds the message in three parts: the sentence for the code, then a colon and the system's
// reason where there is one, then one full stop. CannotCreate with the reason "Permission denied"
// gives "Die Datei konnte nicht angelegt werden: Permission denied."; Cancelled with an empty
// reason gives "Die Umwandlung wurde abgebrochen; es wurde nichts geschrieben." The reason goes in
// byte for byte, so it must already be UTF-8 for the result to be UTF-8.
std::string conversion_failure_text(const ConversionFailure& failure) {
    // Set before the search, so that a code without a row in the table still gives a whole
    // sentence and not an empty one. Nothing tells the user or the compiler that the row is
    // missing, so a new ConversionError needs its own row in the same change. Like the rows, this
    // text has no full stop, because one is added at the end.
    std::string_view sentence = "Die Datei konnte nicht umgewandelt werden";
    // The table is searched from end to end, in no particular order, so a row can stand anywhere.
    // The size in the table's type has to match its rows: with a size of 49 and 48 rows, the last
    // pair would be filled with the code of value 0 and an empty text. Too small a size does not
    // compile.
    for (const auto& [error, text] : texts) {
        // The search does not stop at a match, so of two rows with the same code the later would
        // win. That is also why a filled-up row at the end would do harm: it would replace the
        // sentence of the code with value 0 by nothing. Assigning the view copies no text; it
        // points at a string literal, which lives as long as the program.
        if (error == failure.error) sentence = text;
    }
    // From here on the text grows, which a view cannot do, so the chosen sentence is copied into a
    // string of its own. The table stays as it was for the next call.
    std::string out(sentence);
    // An empty reason means that the system gave none, and then the colon has to go too, or the
    // sentence would end in ": .". The code plays no part here: a reason is appended to whichever
    // sentence was chosen, the general one included. A sentence with a colon of its own, such as
    // UnknownExtension's, would then have two.
    if (!failure.os_reason.empty()) {
        out += ": ";
        out += failure.os_reason;
    }
    // Added outside the condition, so the message ends in one full stop with or without a reason.
    // A row that ended in a full stop would show two, or one in front of the colon.
    out += '.';  // the system's reason has none of its own
    return out;
}

}  // namespace korvane
