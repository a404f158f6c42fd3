#pragma once
// The one mapping of the lower layers' codes onto a conversion's: a conversion that stops
// on what the header reader, a walk, a retag or the atomic write found says it with these,
// and the catalogue has one sentence for each.

#include "core/codecs/conversion_failure.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/structure_error.hpp"
#include "core/io/atomic_write.hpp"

namespace korvane {

// Why the source's headers refuse a conversion.
ConversionError conversion_error(HeaderError error);

// Why a walk over the source or its retag refuses a conversion.
ConversionError conversion_error(StructureError error);

// Why the write of the new file failed, with the system's reason where it gave one
// (none for a cancelled write, which is the user's own doing).
ConversionFailure conversion_failure(const WriteFailure& failure);

}  // namespace korvane
