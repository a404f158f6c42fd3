#pragma once
// The engine's own reasons for a failed file operation where the system gave none of its
// own, carried as a std::error_code like the system's, so a failure holds one kind of
// reason whoever found it. The catalogue (texts/) says them in German.

#include <system_error>
#include <type_traits>

namespace korvane {

enum class IoReason {
    // The target's folder has a path so close to the system's limit that the temporary
    // file beside the target could not be named.
    NoRoomForTemporaryName = 1,
};

const std::error_category& io_reason_category();

std::error_code make_error_code(IoReason reason);

}  // namespace korvane

template <>
struct std::is_error_code_enum<korvane::IoReason> : std::true_type {};
