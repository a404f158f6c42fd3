#include "check/file_analysis.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/texts/catalogue.hpp"
#include "check/filesystem_path.hpp"

namespace korvane {
namespace {

// Small enough that a cancel is heard at once, large enough to cost nothing.
constexpr std::size_t piece = std::size_t{4} << 20;

// The file, read for the analysis in pieces of at most `piece` bytes, each announced to
// the progress: most files need a few kilobytes, but one whose end does not settle its
// analysis is read whole.
class ReportedSource final : public ByteSource {
public:
    ReportedSource(FileSource& file, const std::function<bool(double)>& progress) : file_(file), progress_(progress) {}

    std::uint64_t size() const override { return file_.size(); }

    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
        std::vector<std::uint8_t> bytes(length);
        if (!read_into(offset, bytes)) return std::nullopt;
        return bytes;
    }

    bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) override {
        for (std::size_t done = 0; done < into.size();) {
            if (progress_ && !progress_(static_cast<double>(offset + done) / static_cast<double>(size()))) {
                stopped = true;
                return false;
            }
            const std::size_t length = std::min(piece, into.size() - done);
            if (!file_.read_into(offset + done, into.subspan(done, length))) return false;
            done += length;
        }
        return true;
    }

    bool stopped = false;

private:
    FileSource& file_;
    const std::function<bool(double)>& progress_;
};

QString reason(const ReadFailure& failure) { return QString::fromStdString(read_failure_text(failure)); }

}  // namespace

std::variant<FileAnalysis, FileReadError> analyse_file(const QString& path, const SourceAnalyser& analyse,
                                                       const std::function<bool(double)>& progress) {
    auto opened = FileSource::open(toFilesystemPath(path));
    if (const auto* failure = std::get_if<ReadFailure>(&opened)) return FileReadError{reason(*failure)};
    FileSource& file = std::get<FileSource>(opened);
    ReportedSource source(file, progress);
    auto result = analyse(source);
    if (source.stopped) return FileReadError{{}, true};
    // A failed piece, or a file that changed while it was read, whatever the analysis
    // made of the pieces it got.
    if (const auto failure = file.finish()) return FileReadError{reason(*failure)};
    const auto* failure = std::get_if<Failure>(&result);
    if (failure != nullptr && *failure == Failure::Unreadable) {
        return FileReadError{reason(ReadFailure{ReadError::CannotRead, {}})};
    }
    return FileAnalysis{file.identity(), std::move(result)};
}

QString outOfMemoryReason() { return reason(ReadFailure{ReadError::OutOfMemory, {}}); }

}  // namespace korvane
