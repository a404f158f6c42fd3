#pragma once
// Why a conversion to 300 DPI wrote nothing: the codes its codecs fail with, and the steps
// around them (the German sentence for each: texts/catalogue.hpp).

#include <system_error>

namespace korvane {

enum class ConversionError {
    UnknownExtension,            // the target's extension names no format Korvane writes
    SourceNotAnImage,            // the source is no format Korvane reads
    SourceDamaged,               // its headers or structure contradict themselves
    SourceEndsEarly,             // its image data stop short (no EOI, no IEND, a cut chunk)
    SourceTooLarge,              // decoding it would take more than 1 GiB
    DecodeFailed,                // the image reader could not decode the pixels
    JpegCannotHoldTransparency,  // an alpha channel into JPEG
    JpegCannotHoldPalette,       // indexed colours into JPEG
    PngCannotHoldCmyk,           // CMYK pixels into PNG
    CmykTransparencyOnlyInTiff,  // CMYK with transparency: neither JPEG nor PNG holds it
    EncodeFailed,                // the image writer failed
    MetadataTooLarge,            // the Exif does not fit into a JPEG segment
    CannotCreate,                // no file can be made in the target's folder
    CannotWrite,                 // writing failed part-way (disk full, ...)
    NotDeclared300,              // the new file would not read as 300 x 300 DPI at the source's size
    CannotReplace,               // the existing target could not be replaced
    NoEncoder,                   // formats differ, and this build has no image codecs
    SameFormatOnly,              // a WebP or BMP target for a source of another format
    NoResolutionField,           // the source's format version has no field for a resolution
    ExifDamaged,                 // the source's Exif cannot be read, so cannot say 300
    IccProfileDamaged,           // the source's ICC profile is cut, incomplete or does not inflate
    XmpDamaged,                  // the source's XMP does not inflate or runs past the file
    IptcDamaged,                 // the source's IPTC runs past the file or does not inflate
    IccTooLargeForJpeg,          // more than 255 APP2 chunks
    XmpTooLargeForJpeg,          // the XMP packet over one APP1 segment
    IptcTooLargeForJpeg,         // the IPTC over one APP13 segment
    ExtendedXmpIntoPng,          // a JPEG's XMP continued in extension segments, into PNG
    ExtendedXmpIntoTiff,         // the same into TIFF
    ThumbnailNotCarried,         // the Exif thumbnail is cut or stored so that a TIFF cannot hold it
    CommentIntoTiff,             // a comment beside an Exif description of other words, into TIFF
    CommentWithNulIntoTiff,      // a comment with a NUL before its end, into TIFF (whose text ends there)
    IccDoesNotMatchPixels,       // the profile describes other colours than the new file holds
    Cancelled,                   // the caller's progress hook asked to stop
    SeveralPictures,             // an animation, a file of several pages or an MPO's several pictures
    TiffColoursNotReadable,      // a Lab TIFF or another colour model that only TIFF holds as stored
    NameTooLong,                 // the target's name is too long for its file system
    ReadBackIoError,             // reading the written file back failed
    ReadBackDiffers,             // the written file read back other bytes than were written
    TargetNotRegular,            // the target is a device, a pipe or a socket
    TargetHardLinked,            // the target has further hard links
    CannotKeepAttributes,        // the target's ACL or extended attributes could not be kept
    FolderNotFlushed,            // written and in place, but its folder could not be flushed
    TargetLinkLoop,              // the target is a symbolic link whose links go round
    TargetLinkDangling,          // the target is a symbolic link into a folder that does not exist
    PngTextTooLarge,             // a PNG text to patch (XMP, a raw profile) inflates past its limit
    PngTextsTooLarge,            // a PNG's texts to patch inflate past the file's limit together
    SourceChanged,               // the source changed on disk while it was read or copied
    SourceUnreadable,            // the source could not be read (or is too large to be held whole)
    ChangedSinceAnalysis,        // the source is no longer the file analysed (rewritten, replaced, removed)
    OutOfMemory,                 // not enough memory to convert
    ImageDataDamaged,            // its image data do not decode (a bad code, a wrong check sum)
    ExtendedXmpNotWhole,         // a JPEG's extended XMP names a resolution in parts that do not join
    SourceTooLargeToHold,        // a file of a format read whole, larger than a file held whole may be
};

// The last of the codes above, for tables that must cover all of them.
inline constexpr ConversionError last_conversion_error = ConversionError::SourceTooLargeToHold;

struct ConversionFailure {
    ConversionError error = ConversionError::CannotWrite;
    std::error_code os_reason;  // the operating system's code for why; 0 where it gave none
};

}  // namespace korvane
