#include "core/io/io_reason.hpp"

#include <string>

namespace korvane {
namespace {

class IoReasonCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "korvane-io"; }
    // For a log or a debugger; what a user reads comes from the catalogue.
    std::string message(int value) const override {
        switch (static_cast<IoReason>(value)) {
            case IoReason::NoRoomForTemporaryName: return "no room for the temporary file's name beside the target";
        }
        return "unknown reason " + std::to_string(value);
    }
};

}  // namespace

const std::error_category& io_reason_category() {
    static const IoReasonCategory category;
    return category;
}

std::error_code make_error_code(IoReason reason) { return {static_cast<int>(reason), io_reason_category()}; }

}  // namespace korvane
