#pragma once
// A bounded reader of TIFF structures (TIFF 6.0, section 2, and BigTIFF): the header and
// the image file directories (IFDs) it points to. TIFF files are read with it, and so is
// Exif, which is classic TIFF data inside a JPEG APP1, a PNG eXIf or a WebP EXIF chunk.
//
// It only locates and checks; it never copies or changes the data. Every position it hands
// out (of an entry, of a value, of an IFD's link) is an offset from the start of the TIFF
// data, i.e. from its "II"/"MM", and has been checked to lie within it, so a writer can
// patch a value in place with set_u16/set_u32 (byte_order.hpp) in `order()`.
//
//     auto tiff = TiffData::open(bytes);            // nullopt: not TIFF data
//     auto ifd0 = tiff->ifd(tiff->first_ifd());     // Ifd or IfdError
//     if (auto* e = std::get<Ifd>(ifd0).find(tiff_tag::XResolution))
//         auto r = tiff->rational(*e);              // {numerator, denominator} or nullopt
//
// BigTIFF (version 43: a 16-byte header, 64-bit counts and offsets, 20-byte entries whose
// values of up to 8 bytes sit in the entry) is read where the caller asks for it.
//
// The writing half at the end makes new TIFF data and directories: the one place where an
// IFD's bytes are put together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/formats/byte_order.hpp"
#include "core/formats/file_pieces.hpp"

namespace korvane {

// Tags the engine reads or writes.
namespace tiff_tag {
inline constexpr std::uint16_t ImageWidth = 256;
inline constexpr std::uint16_t ImageLength = 257;
inline constexpr std::uint16_t XResolution = 282;
inline constexpr std::uint16_t YResolution = 283;
inline constexpr std::uint16_t ResolutionUnit = 296;  // 1 none, 2 inch (default), 3 centimetre
inline constexpr std::uint16_t NewSubfileType = 254;
inline constexpr std::uint16_t SubfileType = 255;
inline constexpr std::uint16_t StripOffsets = 273;
inline constexpr std::uint16_t StripByteCounts = 279;
inline constexpr std::uint16_t TileOffsets = 324;
inline constexpr std::uint16_t TileByteCounts = 325;
inline constexpr std::uint16_t Xmp = 700;
inline constexpr std::uint16_t Photoshop = 34377;     // Photoshop's image resources
inline constexpr std::uint16_t ExifIfd = 34665;       // pointer to the Exif sub-IFD
}  // namespace tiff_tag

// Field types of TIFF 6.0.
namespace tiff_type {
inline constexpr std::uint16_t Byte = 1;
inline constexpr std::uint16_t Ascii = 2;
inline constexpr std::uint16_t Short = 3;
inline constexpr std::uint16_t Long = 4;
inline constexpr std::uint16_t Rational = 5;
inline constexpr std::uint16_t SByte = 6;
inline constexpr std::uint16_t Undefined = 7;
inline constexpr std::uint16_t SShort = 8;
inline constexpr std::uint16_t SLong = 9;
inline constexpr std::uint16_t SRational = 10;
inline constexpr std::uint16_t Float = 11;
inline constexpr std::uint16_t Double = 12;
inline constexpr std::uint16_t IfdOffset = 13;  // IFD: a LONG that points to a directory
inline constexpr std::uint16_t Long8 = 16;      // BigTIFF's
inline constexpr std::uint16_t SLong8 = 17;
inline constexpr std::uint16_t Ifd8 = 18;
}  // namespace tiff_type

// Bytes of one value of `type` (1 for BYTE, 8 for RATIONAL ...); 0 for a type neither
// TIFF 6.0, its supplement 1 nor BigTIFF defines (such an entry is kept, but has no
// readable value).
std::uint32_t tiff_type_size(std::uint16_t type);

// One directory entry: 12 bytes, or 20 in BigTIFF.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;         // 32 bits in classic TIFF, 64 in BigTIFF
    std::size_t position = 0;        // of the entry's first byte (its tag)
    std::uint64_t value_size = 0;    // count * tiff_type_size(type); 0 for an unknown type (or one
                                     // whose size does not fit in 64 bits)
    std::size_t value_position = 0;  // of the value's first byte: in the entry (position + 8, or
                                     // + 12 in BigTIFF) when it fits there, else the offset stored there
    bool value_fits = false;         // the value's bytes all lie within the TIFF data
    bool in_entry = true;            // the value sits in the entry: at most 4 bytes (8 in BigTIFF)

    bool value_inline() const { return in_entry; }
};

struct Ifd {
    std::size_t position = 0;        // of its entry count (2 bytes, or 8 in BigTIFF)
    std::vector<IfdEntry> entries;   // in file order
    std::uint64_t next = 0;          // offset of the next IFD in the chain; 0: the last one
    std::size_t next_position = 0;   // of the 4 bytes (8 in BigTIFF) that store `next`
    std::size_t end = 0;             // just past those bytes

    // The first entry with `tag`, or nullptr.
    const IfdEntry* find(std::uint16_t tag) const;
};

enum class IfdError {
    OutOfBounds,  // the IFD's offset, its entries or its link lie (partly) past the end
    Loop,         // the chain of IFDs comes back to an IFD it has already passed
};

struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

// Which TIFF headers TiffData::open() takes: Exif is classic TIFF only.
enum class TiffVersions { Classic, ClassicOrBig };

// One value of a numeric entry exactly as stored, of whichever type: a whole number (BYTE,
// SHORT, LONG and their signed kinds), a ratio (RATIONAL, SRATIONAL, the denominator may be
// 0) or a real number (FLOAT, DOUBLE).
struct TiffNumber {
    enum class Kind { Whole, Ratio, Real };
    Kind kind = Kind::Whole;
    std::int64_t numerator = 0;    // Whole: the value; Ratio: the numerator
    std::int64_t denominator = 1;  // Ratio only
    double real = 0;               // Real only (a FLOAT widened, exactly)
};

class TiffData {
public:
    // Most IFDs a chain walk visits; a chain longer than this is not followed further.
    static constexpr std::size_t max_chain = 1024;
    // Most entries a directory may have (a classic one cannot have more).
    static constexpr std::uint64_t max_entries = 0xFFFF;

    // The TIFF data starting at bytes[0] ("II*\0" or "MM\0*" and the offset of IFD0; with
    // ClassicOrBig also BigTIFF's "II+\0" or "MM\0+", 8, 0 and the 64-bit offset);
    // nullopt when the bytes do not start so.
    static std::optional<TiffData> open(std::span<const std::uint8_t> bytes,
                                        TiffVersions versions = TiffVersions::Classic);
    // The same over a file held in pieces (`file`'s pieces must outlive the TiffData),
    // read where asked without joining them; bytes() is then empty.
    static std::optional<TiffData> open(const FilePieces& file, TiffVersions versions = TiffVersions::Classic);

    // The data opened from one buffer; empty for data opened from pieces.
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::uint64_t size() const { return file_.size(); }
    // Copies the out.size() bytes at `at` into `out`, from the buffer or the pieces
    // alike; false where they do not all lie within the data or cannot be read.
    bool read_bytes(std::uint64_t at, std::span<std::uint8_t> out) const { return file_.read(at, out); }
    ByteOrder order() const { return order_; }
    bool big() const { return big_; }
    std::uint64_t first_ifd() const { return first_ifd_; }  // not yet checked against the size
    // Where the header stores first_ifd() (4 or 8 bytes, by big()).
    std::size_t first_ifd_position() const { return big_ ? 8 : 4; }
    // Bytes of a header (8, or 16 in BigTIFF) and of a directory entry (12, or 20).
    std::size_t header_size() const { return big_ ? 16 : 8; }
    std::size_t entry_size() const { return big_ ? 20 : 12; }

    // The IFD at `offset`: its count (at most max_entries), every entry and its link must
    // lie within the data, after the header.
    // An entry whose value lies outside is still listed, with value_fits false.
    std::variant<Ifd, IfdError> ifd(std::uint64_t offset) const;

    // IFD0 and the IFDs linked after it, in chain order, at most max_chain of them.
    // Fails when any of them is out of bounds or a link leads back to one already read.
    std::variant<std::vector<Ifd>, IfdError> chain() const;

    // The `index`-th value of a BYTE, SHORT or LONG entry; nullopt for another type,
    // an index past `count` or a value outside the data.
    std::optional<std::uint32_t> unsigned_value(const IfdEntry& entry, std::uint64_t index = 0) const;

    // The same for an offset or a byte count (SHORT, LONG, IFD, LONG8 or IFD8), in 64 bits.
    std::optional<std::uint64_t> offset_value(const IfdEntry& entry, std::uint64_t index = 0) const;

    // The `index`-th value of a RATIONAL entry, as stored (the denominator may be 0);
    // nullopt for another type, an index past `count` or a value outside the data.
    std::optional<Rational> rational(const IfdEntry& entry, std::uint64_t index = 0) const;

    // The `index`-th value of an entry of any numeric type; nullopt for another type
    // (ASCII, UNDEFINED, unknown), an index past `count` or a value outside the data.
    std::optional<TiffNumber> number(const IfdEntry& entry, std::uint32_t index = 0) const;

private:
    TiffData(const FilePieces& file, std::span<const std::uint8_t> bytes, ByteOrder order, bool big,
             std::uint64_t first_ifd)
        : file_(file), bytes_(bytes), order_(order), big_(big), first_ifd_(first_ifd) {}

    // The value of `n` bytes (1, 2, 4 or 8) at `at` in order_; nullopt past the end.
    std::optional<std::uint64_t> read(std::uint64_t at, std::size_t n) const;
    std::optional<std::uint64_t> read_number(std::uint64_t at) const { return read(at, big_ ? 8 : 4); }

    FilePieces file_;
    std::span<const std::uint8_t> bytes_;
    ByteOrder order_;
    bool big_;
    std::uint64_t first_ifd_;
};

// Steps along IFD0's chain one directory at a time, so that a reader can stop with what it
// has found before a link further on that leads out of the data or back to a directory it
// has passed. The one walk of the chain: TiffData::chain() is built on it.
class TiffChainCursor {
public:
    // `tiff` must outlive the cursor.
    explicit TiffChainCursor(const TiffData& tiff) : tiff_(tiff), offset_(tiff.first_ifd()) {}

    // The next directory, or why it cannot be read (OutOfBounds, or Loop when the link to
    // it leads back); nullopt after the last one (a link of 0), after max_chain of them,
    // and after a failed step.
    std::optional<std::variant<Ifd, IfdError>> next();

private:
    const TiffData& tiff_;
    std::uint64_t offset_;
    std::vector<std::uint64_t> seen_;  // the offsets of the directories read
    bool done_ = false;
};

// One directory entry as it is written: its tag, its type (which says whether readers
// can take it: see valid()) and its 12 bytes (20 in BigTIFF).
struct IfdEntryBytes {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::array<std::uint8_t, 20> bytes{};
    std::uint8_t size = 12;

    // A type TIFF defines. Writers leave entries of other types (gThumb writes tag 1 of
    // type 0), and some readers give up on a directory whose first entry is one.
    bool valid() const { return tiff_type_size(type) != 0; }
};

// An entry of one value of `type`: a SHORT or SSHORT sits in the entry's first two bytes, a
// BYTE or SBYTE in its first byte, anything else is the 4-byte `value` (for a RATIONAL, the
// offset of its eight bytes).
IfdEntryBytes ifd_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value, ByteOrder order);

// The 12 bytes of `entry` as they stand in `tiff` (the TIFF data it was read from, or a
// copy of them).
IfdEntryBytes ifd_entry_bytes(std::span<const std::uint8_t> tiff, const IfdEntry& entry);

// The 12 or 20 bytes of `entry` as they stand in `tiff`, classic or BigTIFF.
IfdEntryBytes ifd_entry_bytes(const TiffData& tiff, const IfdEntry& entry);

// A BigTIFF entry of one value of `type` whose bytes (in the file's order, at most 8) sit
// in the entry.
IfdEntryBytes big_ifd_entry(std::uint16_t tag, std::uint16_t type, std::span<const std::uint8_t> value,
                            ByteOrder order);

// Puts `entry` into `entries` (a directory's entries in the order they are to be written)
// without moving any other: in place of the first entry with its tag, else right before the
// first valid entry whose tag is greater, else at the end. Readers want ascending tags, and a
// directory that was not sorted stays as it was rather than be sorted: sorting would carry an
// invalid entry to the front.
void put_ifd_entry(std::vector<IfdEntryBytes>& entries, const IfdEntryBytes& entry);

// Appends a TIFF header in `order` whose IFD0 is at `first_ifd`.
void append_tiff_header(std::vector<std::uint8_t>& out, ByteOrder order, std::uint32_t first_ifd);

// Appends a directory: the entry count, `entries` in the order given (put_ifd_entry() keeps
// them in ascending order of tag), and the offset of the next IFD (0: none). The caller
// keeps the count within 65535.
void append_ifd(std::vector<std::uint8_t>& out, const std::vector<IfdEntryBytes>& entries, std::uint32_t next,
                ByteOrder order);

// Appends a BigTIFF directory: the 8-byte entry count, `entries` (of 20 bytes) in the order
// given, and the 8-byte offset of the next IFD (0: none).
void append_big_ifd(std::vector<std::uint8_t>& out, const std::vector<IfdEntryBytes>& entries, std::uint64_t next,
                    ByteOrder order);

}  // namespace korvane
