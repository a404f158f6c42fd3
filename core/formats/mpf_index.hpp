#pragma once
// The Multi-Picture Format index (CIPA DC-007) that 3D and multi-shot cameras write into a
// JPEG's APP2 "MPF\0" segment: TIFF data whose IFD lists every picture of the file, each
// by its type, its size and its offset. The pictures after the first follow its EOI.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/formats/byte_order.hpp"

namespace korvane {

inline constexpr std::string_view mpf_id{"MPF\0", 4};

struct MpEntry {
    std::uint32_t attribute = 0;  // flags, format and (low 24 bits) the type
    std::uint32_t size = 0;       // of the picture, in bytes
    std::uint32_t offset = 0;     // from the index's "MM"/"II"; 0 for the first picture
    std::size_t size_position = 0;    // of the 4 bytes of `size`, from the index's start
    std::size_t offset_position = 0;  // of the 4 bytes of `offset`, likewise

    // A picture of its own: the Baseline MP Primary Image (0x030000) and the multi-frame
    // class (0x02xxxx: panorama, disparity, multi-angle). The large thumbnails (0x01xxxx)
    // and Undefined (0x000000, as a gain map is listed) are auxiliary images of the first.
    bool is_own_picture() const;
};

struct MpIndex {
    ByteOrder order = ByteOrder::Big;
    std::optional<std::uint32_t> number_of_images;  // as the index says
    std::vector<MpEntry> entries;                   // empty where it lists none readable
};

// The index in `index`, an APP2 payload after "MPF\0" (TIFF data). nullopt when it is no
// TIFF data or its IFD cannot be read; an MP Entry list that is not whole, not of type
// UNDEFINED or not a multiple of 16 bytes gives no entries.
std::optional<MpIndex> read_mpf_index(std::span<const std::uint8_t> index);

}  // namespace korvane
