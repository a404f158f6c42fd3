// The German texts of the engine's codes, each table in the order of its code's enum.

#include "core/texts/catalogue.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/texts/system_reason.hpp"

namespace korvane {
namespace {

// A file that another program changed while it was read, as the reader finds it and as a
// conversion that reads its source from disk does.
constexpr std::string_view changed_while_reading =
    "Die Datei wurde während des Lesens von einem anderen Programm verändert";

// A failed read: each sentence without its final full stop, so that the system's reason
// can follow a colon.
constexpr std::array<std::pair<ReadError, std::string_view>, 9> read_texts{{
    {ReadError::NotFound, "Die Datei wurde nicht gefunden"},
    {ReadError::IsFolder, "Das ist ein Ordner, keine Datei"},
    {ReadError::NotRegular, "Das ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe"},
    {ReadError::TooLarge, "Die Datei ist größer als 2 GiB; so große Dateien liest Korvane nicht"},
    {ReadError::CannotOpen, "Die Datei konnte nicht geöffnet werden"},
    {ReadError::CannotRead, "Die Datei konnte nicht gelesen werden"},
    {ReadError::ChangedWhileReading, changed_while_reading},
    {ReadError::OutOfMemory, "Für diese Datei ist nicht genug Arbeitsspeicher frei"},
    {ReadError::Stopped, "Das Lesen der Datei wurde abgebrochen"},
}};

// A failed analysis, each sentence with its full stop.
constexpr std::array<std::pair<Failure, std::string_view>, 8> analysis_texts{{
    {Failure::Unreadable, "Die Datei kann nicht gelesen werden."},
    {Failure::NotAnImage, "Die Datei ist kein Bild, das Korvane lesen kann (JPEG, PNG, TIFF, BMP, WebP, GIF)."},
    {Failure::Damaged, "Die Datei ist beschädigt."},
    {Failure::EndsEarly, "Die Bilddaten der Datei sind unvollständig."},
    {Failure::TextTooLarge,
     "Ein komprimierter Textblock der Datei wäre entpackt größer als 16 MiB; Korvane entpackt ihn nicht."},
    {Failure::TextsTooLarge,
     "Die komprimierten Textblöcke der Datei wären entpackt zusammen größer als 64 MiB; Korvane entpackt sie nicht."},
    {Failure::NoResolution, "Die Datei gibt keine Auflösung an."},
    {Failure::ZeroResolution, "Die Datei gibt eine Auflösung von 0 DPI an."},
}};

// A conversion that wrote nothing: each sentence without its final full stop, as for a read.
constexpr std::array<std::pair<ConversionError, std::string_view>, 53> conversion_texts{{
    {ConversionError::UnknownExtension, "Unbekannte Dateiendung: bitte als .jpg, .png oder .tif speichern"},
    {ConversionError::SourceNotAnImage, "Die Quelldatei ist kein Bild, das Korvane lesen kann"},
    {ConversionError::SourceDamaged, "Die Quelldatei ist beschädigt und wurde nicht umgewandelt"},
    {ConversionError::SourceEndsEarly, "Die Bilddaten der Quelldatei sind unvollständig; sie wurde nicht umgewandelt"},
    {ConversionError::SourceTooLarge, "Das Bild ist zu groß zum Umwandeln (mehr als 1 GiB im Speicher)"},
    {ConversionError::DecodeFailed, "Das Bild konnte nicht gelesen werden"},
    {ConversionError::JpegCannotHoldTransparency, "JPEG kann keine Transparenz speichern: bitte als PNG speichern"},
    {ConversionError::JpegCannotHoldPalette, "JPEG kann keine Farbpalette speichern: bitte als PNG speichern"},
    {ConversionError::PngCannotHoldCmyk, "PNG kann keine CMYK-Farben speichern: bitte als TIFF speichern"},
    {ConversionError::CmykTransparencyOnlyInTiff,
     "Das Bild hat CMYK-Farben mit Transparenz; JPEG kann keine Transparenz speichern und PNG keine CMYK-Farben: bitte als TIFF speichern"},
    {ConversionError::EncodeFailed, "Das Bild konnte nicht kodiert werden"},
    {ConversionError::MetadataTooLarge, "Die Exif-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {ConversionError::CannotCreate, "Die Datei konnte nicht angelegt werden"},
    {ConversionError::CannotWrite, "Die Datei konnte nicht geschrieben werden"},
    {ConversionError::NotDeclared300, "Die neue Datei hätte nicht 300 × 300 DPI deklariert und wurde nicht geschrieben"},
    {ConversionError::CannotReplace, "Die vorhandene Datei konnte nicht ersetzt werden"},
    {ConversionError::NoEncoder, "Dieser Build wandelt nur JPEG in JPEG und PNG in PNG um: bitte dasselbe Format wählen"},
    {ConversionError::SameFormatOnly,
     "Als WebP oder BMP speichert Korvane nur Dateien desselben Formats (verlustfrei): bitte als .jpg, .png oder .tif speichern"},
    {ConversionError::NoResolutionField,
     "Diese BMP-Datei hat einen alten Dateikopf ohne Feld für die Auflösung: bitte als PNG speichern"},
    {ConversionError::ExifDamaged, "Die Exif-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {ConversionError::IccProfileDamaged,
     "Das Farbprofil (ICC) der Quelldatei ist beschädigt oder unvollständig und kann nicht übertragen werden"},
    {ConversionError::XmpDamaged, "Die XMP-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {ConversionError::IptcDamaged, "Die IPTC-Daten der Quelldatei sind beschädigt und können nicht übertragen werden"},
    {ConversionError::IccTooLargeForJpeg, "Das Farbprofil (ICC) des Bildes ist zu groß für JPEG: bitte als PNG speichern"},
    {ConversionError::XmpTooLargeForJpeg, "Die XMP-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {ConversionError::IptcTooLargeForJpeg, "Die IPTC-Daten des Bildes sind zu groß für JPEG: bitte als PNG speichern"},
    {ConversionError::ExtendedXmpIntoPng,
     "Die erweiterten XMP-Daten der JPEG-Datei können nicht in PNG übertragen werden: bitte als JPEG speichern"},
    {ConversionError::ExtendedXmpIntoTiff,
     "Die erweiterten XMP-Daten der JPEG-Datei können nicht in TIFF übertragen werden: bitte als JPEG speichern"},
    {ConversionError::ThumbnailNotCarried,
     "Das Vorschaubild in den Exif-Daten der Quelldatei ist beschädigt oder so gespeichert, dass TIFF es nicht aufnehmen kann: bitte als JPEG oder PNG speichern"},
    {ConversionError::CommentIntoTiff,
     "Der Kommentar der Quelldatei hat in TIFF keinen Platz neben der Bildbeschreibung ihrer Exif-Daten: bitte als JPEG oder PNG speichern"},
    {ConversionError::CommentWithNulIntoTiff,
     "Der Kommentar der Quelldatei enthält ein Nullzeichen, an dem ein TIFF-Text endet; TIFF würde ihn kürzen: bitte als JPEG speichern"},
    {ConversionError::IccDoesNotMatchPixels,
     "Das Farbprofil (ICC) der Quelldatei passt nicht zu den Farben des neuen Bildes und kann nicht übertragen werden"},
    {ConversionError::Cancelled, "Die Umwandlung wurde abgebrochen; es wurde nichts geschrieben"},
    {ConversionError::SeveralPictures,
     "Die Datei enthält mehrere Bilder (eine Animation oder mehrere Seiten); Korvane wandelt nur Dateien mit einem einzigen Bild um"},
    {ConversionError::TiffColoursNotReadable,
     "Die Farben dieser TIFF-Datei (Lab oder ein anderes Farbmodell als Grau, RGB, Palette und CMYK) kann Korvane nur als TIFF unverfälscht speichern: bitte als TIFF speichern"},
    {ConversionError::NameTooLong, "Der Dateiname ist für dieses Dateisystem zu lang"},
    {ConversionError::ReadBackIoError, "Die geschriebene Datei konnte zur Prüfung nicht gelesen werden und wurde verworfen"},
    {ConversionError::ReadBackDiffers, "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen"},
    {ConversionError::TargetNotRegular, "Das Ziel ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe; es wurde nicht ersetzt"},
    {ConversionError::TargetHardLinked, "Das Ziel hat weitere harte Verknüpfungen, die beim Ersetzen getrennt würden; bitte unter neuem Namen speichern"},
    {ConversionError::CannotKeepAttributes, "Die Zugriffsrechte oder erweiterten Attribute der vorhandenen Datei konnten nicht übernommen werden; sie wurde nicht ersetzt"},
    {ConversionError::FolderNotFlushed, "Die neue Datei ist geschrieben, aber ihr Ordner konnte nicht auf den Datenträger gesichert werden; nach einem Stromausfall kann die alte Datei zurück sein"},
    {ConversionError::TargetLinkLoop, "Das Ziel ist eine symbolische Verknüpfung, die im Kreis führt; es wurde nichts geschrieben"},
    {ConversionError::TargetLinkDangling, "Das Ziel ist eine symbolische Verknüpfung in einen Ordner, den es nicht gibt; es wurde nichts geschrieben"},
    {ConversionError::PngTextTooLarge, "Ein komprimierter Textblock der PNG-Datei mit Metadaten (Exif, XMP, IPTC, ICC) wäre entpackt größer als 16 MiB; Korvane entpackt ihn nicht"},
    {ConversionError::PngTextsTooLarge, "Die komprimierten Textblöcke der PNG-Datei mit Metadaten (Exif, XMP, IPTC, ICC) wären entpackt zusammen größer als 64 MiB; Korvane entpackt sie nicht"},
    {ConversionError::SourceChanged, changed_while_reading},
    {ConversionError::SourceUnreadable, "Die Quelldatei konnte nicht gelesen werden"},
    {ConversionError::ChangedSinceAnalysis, "Die Datei wurde seit der Prüfung verändert; bitte erneut auswählen"},
    {ConversionError::OutOfMemory, "Für die Umwandlung ist nicht genug Arbeitsspeicher frei"},
    {ConversionError::ImageDataDamaged,
     "Die Bilddaten der Datei sind beschädigt und lassen sich nicht fehlerfrei lesen; sie wurde nicht umgewandelt"},
    {ConversionError::ExtendedXmpNotWhole,
     "Die erweiterten XMP-Daten der Datei sind unvollständig oder widersprüchlich und nennen eine Auflösung, die Korvane darin nicht sicher auf 300 DPI setzen kann; sie wurde nicht umgewandelt"},
    {ConversionError::SourceTooLargeToHold,
     "Die Datei ist größer als 2 GiB; Dateien dieses Formats wandelt Korvane nur bis zu dieser Größe um"},
}};

// Each table lists its codes in the enum's order, one row each, so a code added without
// its sentence fails here rather than reading the fallback.
template <typename Code, std::size_t n>
constexpr bool one_row_per_code(const std::array<std::pair<Code, std::string_view>, n>& table, Code last) {
    // The codes are taken to count up from 0 without gaps, so the last one plus 1 is their number:
    // nine rows of read_texts need ReadError::Stopped to be 8. A code added at the end of an enum
    // has to become the `last` named in the assertions below, or the count is still compared with
    // the old end.
    if (static_cast<std::size_t>(last) + 1 != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Row i must hold code i, which catches what the count cannot: rows in the order 0, 2, 1
        // fail at i = 1, and so does a code listed twice. It also catches an array declared one
        // longer than its list. The row left over is filled with code 0 and an empty text, and as
        // its index is not 0, the comparison fails there.
        if (table[i].first != static_cast<Code>(i)) return false;
    }
    return true;
}
// Checked while compiling, with no cost at run time. When one of these three fails, the enum and
// its table have drifted apart: add the missing row at the code's own place, and raise the array's
// size with it.
static_assert(one_row_per_code(read_texts, ReadError::Stopped));
static_assert(one_row_per_code(analysis_texts, Failure::ZeroResolution));
// The end of this enum comes from a named constant instead of an enumerator written here. With 53
// rows it has to be code 52.
static_assert(one_row_per_code(conversion_texts, last_conversion_error));

// Looks the code up by comparing it with each row instead of using it as an index, so a number
// outside the enum ends in `otherwise` and not in a read past the array. The returned view is not
// a copy: the rows are literals that last as long as the program, and `otherwise` has to live as
// long as the caller uses the result, which the literals passed below do.
template <typename Code, std::size_t n>
std::string_view sentence_of(const std::array<std::pair<Code, std::string_view>, n>& table, Code code,
                             std::string_view otherwise) {
    for (const auto& [each, text] : table) {
        // The assertions above leave one row for each code, so the first match is the only one.
        if (each == code) return text;
    }
    // With the tables complete, this is reached only by a value that is no enumerator, such as one
    // cast from a number.
    return otherwise;
}

// The system's reason has no full stop of its own.
std::string with_reason(std::string_view sentence, std::error_code os_reason) {
    // Takes a sentence without its final full stop, because the reason goes between the two. That
    // is why the read and conversion tables leave the stop out. The analysis table has it in each
    // row and does not come through here; a sentence from it would end in two stops.
    std::string out(sentence);
    // An error_code counts as true when its value is not 0, so a failure the system gave no reason
    // for stays a plain sentence: ReadError::Stopped without a reason gives "Das Lesen der Datei
    // wurde abgebrochen."
    if (os_reason) {
        out += ": ";
        // system_reason takes full stops and line ends off the system's own messages, and its
        // German texts have none, so the stop added below is the only one at the end.
        // ReadError::CannotOpen with EACCES gives "Die Datei konnte nicht geöffnet werden: Zugriff
        // verweigert."
        out += system_reason(os_reason);
    }
    out += '.';
    return out;
}

}  // namespace

std::string read_failure_text(const ReadFailure& failure) {
    // The fallback has no full stop either, since with_reason adds it, and it reads the same as
    // the sentence for CannotRead.
    return with_reason(sentence_of(read_texts, failure.error, "Die Datei konnte nicht gelesen werden"),
                       failure.os_reason);
}

// Hands out a view of a literal, so the caller may keep it without copying. Unlike the two
// functions for reads and conversions it takes no system reason; a caller that has one passes it
// to failure_message as the detail.
std::string_view failure_text(Failure failure) {
    // The fallback must end in a full stop like the rows of the table, because failure_message
    // removes the last character of whatever comes back.
    return sentence_of(analysis_texts, failure, "Die Datei kann nicht geprüft werden.");
}

// The detail is put in as it comes, without translation or trimming, so a full stop or line end of
// its own would stay inside the parentheses.
std::string failure_message(Failure failure, std::string_view detail) {
    std::string text(failure_text(failure));
    // Has to come before the stop is removed, so that a sentence without a detail keeps it.
    if (detail.empty()) return text;
    // Takes off exactly one byte without looking at it. That is right as long as each text in
    // analysis_texts, and the fallback, ends in a plain "."; a row ending otherwise would lose
    // part of its last word, or half of an umlaut in UTF-8.
    text.pop_back();  // the full stop goes after the detail
    // Failure::Damaged with the detail "IFD0" becomes "Die Datei ist beschädigt (IFD0)."
    return text + " (" + std::string(detail) + ").";
}

// Works as for a read, with the conversion table. The reason follows the end of the whole
// sentence, also where that has a second half after a semicolon, so a new text should end in a
// clause that a colon and a reason can follow. ConversionError::CannotCreate with EACCES gives
// "Die Datei konnte nicht angelegt werden: Zugriff verweigert."
std::string conversion_failure_text(const ConversionFailure& failure) {
    return with_reason(sentence_of(conversion_texts, failure.error, "Die Datei konnte nicht umgewandelt werden"),
                       failure.os_reason);
}

}  // namespace korvane
