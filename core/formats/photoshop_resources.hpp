#pragma once
// Photoshop's image resource blocks, as JPEG APP13 "Photoshop 3.0\0" and TIFF tag 34377
// hold them: a signature ("8BIM", or one of the four others Adobe's tools have written),
// a 2-byte id, a Pascal name padded to an even length, a 4-byte size, the data padded to
// an even length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

namespace photoshop_id {
inline constexpr std::uint16_t ResolutionInfo = 0x03ED;
inline constexpr std::uint16_t IptcNaa = 0x0404;  // IPTC-IIM records
}  // namespace photoshop_id

struct PhotoshopResource {
    std::size_t offset = 0;  // of its signature
    std::uint16_t id = 0;
    std::size_t data = 0;    // offset of its data
    std::uint32_t size = 0;  // of its data, without the pad byte; data + size lies within the list
};

// Steps through a list of resource blocks. A block that is cut off, or anything but a
// block's signature where one must start, ends the list: Photoshop splits long lists over
// several APP13 segments, so a segment on its own may end in the middle of one.
class PhotoshopResourceCursor {
public:
    explicit PhotoshopResourceCursor(std::span<const std::uint8_t> list) : list_(list) {}

    // The next whole block, or nullopt at the end of the list. Each step moves on by at
    // least 12 bytes.
    std::optional<PhotoshopResource> next();

private:
    std::span<const std::uint8_t> list_;
    std::size_t at_ = 0;
};

// The data of the first block with `id` in `list`, or nullopt.
std::optional<std::span<const std::uint8_t>> find_photoshop_resource(std::span<const std::uint8_t> list,
                                                                     std::uint16_t id);

}  // namespace korvane
