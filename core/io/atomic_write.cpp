// The atomic writer's order of steps and the parts both systems share: the temporary's
// name, its removal on failure, the read-back comparison. The steps themselves live in
// atomic_write_posix.cpp and atomic_write_windows.cpp.

#include "core/io/atomic_write.hpp"

#include <algorithm>
#include <climits>
#include <limits>
#include <random>
#include <vector>

#include "core/io/crc32.hpp"
#include "core/io/temporary_file.hpp"

namespace korvane {
namespace write_steps {
namespace {

constexpr std::size_t name_prefix_limit = 64;
constexpr int suffix_digits = 12;
constexpr std::string_view suffix_head = ".korvane-";
constexpr std::string_view suffix_tail = ".tmp";

fs::path::string_type widen(std::string_view ascii) { return fs::path::string_type(ascii.begin(), ascii.end()); }

// The longest path the system takes in one call, with its final NUL; none to speak of
// on Windows, whose paths cross as wide strings.
#if defined(PATH_MAX) && !defined(_WIN32)
constexpr std::size_t path_limit = PATH_MAX;
#else
constexpr std::size_t path_limit = std::numeric_limits<std::size_t>::max();
#endif

// `.NAME.korvane-`, NAME the target's name cut to `length` characters.
fs::path::string_type name_prefix(const fs::path& target, std::size_t length) {
    fs::path::string_type base = target.filename().native();
    if (base.size() > length) base.resize(length);
    return widen(".") + base + widen(suffix_head);
}

// How much of the target's name the temporary's may hold: up to name_prefix_limit
// characters, fewer where the temporary's whole path would otherwise pass path_limit
// (a target near it is written all the same).
std::optional<std::size_t> prefix_room(const fs::path& target) {
    const std::size_t fixed = target.parent_path().native().size() + (target.has_parent_path() ? 1 : 0) + 1 +
                              suffix_head.size() + suffix_digits + suffix_tail.size();
    if (fixed >= path_limit) return std::nullopt;
    return std::min({name_prefix_limit, target.filename().native().size(), path_limit - 1 - fixed});
}

bool is_hex_digit(fs::path::value_type c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The size of the pieces a written file is read back in.
constexpr std::size_t read_back_piece = std::size_t{1} << 20;
// The size of the pieces held bytes are written in: between two, the caller may stop.
constexpr std::size_t write_piece = std::size_t{8} << 20;

// Asks the caller's progress, if any; false means stop.
bool keep_going(const WriteProgress& progress, WriteStep step, std::uint64_t done, std::uint64_t total) {
    if (!progress) return true;
    return progress(step, total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
}

WriteFailure cancelled() { return {WriteError::Cancelled, {}}; }

std::uint64_t total_size(std::span<const ByteSpan> pieces) {
    std::uint64_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    return total;
}

// Writes `pieces` in windows of write_piece bytes, asking `progress` before each.
Result write_in_steps(TemporaryFile& file, std::span<const ByteSpan> pieces, const WriteProgress& progress) {
    const std::uint64_t total = total_size(pieces);
    std::uint64_t done = 0;
    std::vector<ByteSpan> window;
    std::size_t piece = 0, within = 0;
    while (piece < pieces.size()) {
        if (!keep_going(progress, WriteStep::Writing, done, total)) return cancelled();
        window.clear();
        std::size_t room = write_piece;
        while (room > 0 && piece < pieces.size()) {
            const std::size_t n = std::min(room, pieces[piece].size() - within);
            if (n > 0) window.push_back(pieces[piece].subspan(within, n));
            within += n, room -= n;
            if (within == pieces[piece].size()) ++piece, within = 0;
        }
        if (auto failure = write_pieces(file, window)) return failure;
        done += write_piece - room;
    }
    return std::nullopt;
}

// Reads the new file from its start in pieces, asking `progress` before each, and hands
// every piece to `take`; ends at the end of the file or at the first failure, its own or
// the one `take` returns.
template <class Take>
Result read_back_pieces(TemporaryFile& file, std::uint64_t total, const WriteProgress& progress, Take&& take) {
    std::vector<std::uint8_t> buffer(read_back_piece);
    std::uint64_t offset = 0;
    for (;;) {
        if (!keep_going(progress, WriteStep::Checking, offset, total)) return cancelled();
        auto read = read_at(file, offset, buffer);
        if (const auto* failure = std::get_if<WriteFailure>(&read)) return *failure;
        const std::size_t got = std::get<std::size_t>(read);
        if (got == 0) return std::nullopt;
        if (Result failure = take(std::span<const std::uint8_t>(buffer.data(), got))) return failure;
        offset += got;
    }
}

// Reads the new file back and compares it with the pieces it was written from, so a
// file of any size is checked without a second copy of it in memory.
Result reads_back_as(TemporaryFile& file, std::span<const ByteSpan> pieces, const WriteProgress& progress) {
    std::size_t piece = 0, within = 0;  // where the comparison stands in `pieces`
    const auto skip_finished = [&] {
        while (piece < pieces.size() && within == pieces[piece].size()) ++piece, within = 0;
    };
    const Result failure = read_back_pieces(file, total_size(pieces), progress, [&](std::span<const std::uint8_t> back) -> Result {
        while (!back.empty()) {
            skip_finished();
            if (piece == pieces.size()) return WriteFailure{WriteError::ReadBackDiffers, {}};  // longer
            const std::size_t n = std::min(back.size(), pieces[piece].size() - within);
            if (!std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(n),
                            pieces[piece].begin() + static_cast<std::ptrdiff_t>(within))) {
                return WriteFailure{WriteError::ReadBackDiffers, {}};
            }
            back = back.subspan(n);
            within += n;
        }
        return std::nullopt;
    });
    if (failure) return failure;
    skip_finished();
    if (piece != pieces.size()) return WriteFailure{WriteError::ReadBackDiffers, {}};  // shorter
    return std::nullopt;
}

// The buffer a source's spans go through where the system cannot copy them itself.
constexpr std::size_t copy_buffer = std::size_t{4} << 20;

WriteFailure source_unreadable() { return {WriteError::SourceUnreadable, {}}; }

std::uint64_t total_size(std::span<const FilePart> parts) {
    std::uint64_t total = 0;
    for (const auto& part : parts) total += part.size();
    return total;
}

// Appends `size` bytes of `source` from `offset` on to the new file: by the system's own
// means where it has them, else through `buffer`.
Result copy_span(TemporaryFile& file, ByteSource& source, std::uint64_t offset, std::uint64_t size,
                 std::vector<std::uint8_t>& buffer) {
    const auto copied = copy_from(file, source, offset, size);
    if (const auto* failure = std::get_if<WriteFailure>(&copied)) return *failure;
    const std::uint64_t done = std::get<std::uint64_t>(copied);
    offset += done, size -= done;
    if (size > 0 && buffer.empty()) buffer.resize(copy_buffer);
    while (size > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        const std::span<std::uint8_t> piece(buffer.data(), n);
        if (!source.read_into(offset, piece)) return source_unreadable();
        const ByteSpan pieces[] = {piece};
        if (auto failure = write_pieces(file, pieces)) return failure;
        offset += n, size -= n;
    }
    return std::nullopt;
}

// Writes `parts` in order: the made ones gathered into one call, the source's spans in
// steps of write_piece bytes, asking `progress` before each.
Result write_parts(TemporaryFile& file, ByteSource& source, std::span<const FilePart> parts,
                   const WriteProgress& progress) {
    const std::uint64_t total = total_size(parts);
    std::uint64_t done = 0;
    std::vector<std::uint8_t> buffer;
    std::vector<ByteSpan> made;
    const auto write_made = [&]() -> Result {
        if (made.empty()) return std::nullopt;
        auto failure = write_pieces(file, made);
        made.clear();
        return failure;
    };
    for (const FilePart& part : parts) {
        if (!part.from_source) {
            made.push_back(part.made);
            done += part.made.size();
            continue;
        }
        if (auto failure = write_made()) return failure;
        for (std::uint64_t at = 0; at < part.length;) {
            if (!keep_going(progress, WriteStep::Writing, done, total)) return cancelled();
            const std::uint64_t n = std::min<std::uint64_t>(part.length - at, write_piece);
            if (auto failure = copy_span(file, source, part.offset + at, n, buffer)) return failure;
            at += n, done += n;
        }
    }
    return write_made();
}

// Reads the new file back and compares it with `parts`, the source's spans read from it
// again piece by piece: a source changed since its spans were copied differs here, or
// tells so itself.
Result reads_back_as(TemporaryFile& file, ByteSource& source, std::span<const FilePart> parts,
                     const WriteProgress& progress) {
    std::size_t part = 0;
    std::uint64_t within = 0;  // where the comparison stands in `parts`
    std::vector<std::uint8_t> again;
    const auto skip_finished = [&] {
        while (part < parts.size() && within == parts[part].size()) ++part, within = 0;
    };
    const Result failure = read_back_pieces(file, total_size(parts), progress, [&](std::span<const std::uint8_t> back) -> Result {
        while (!back.empty()) {
            skip_finished();
            if (part == parts.size()) return WriteFailure{WriteError::ReadBackDiffers, {}};  // longer
            const FilePart& p = parts[part];
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(back.size(), p.size() - within));
            ByteSpan meant;
            if (p.from_source) {
                again.resize(n);
                if (!source.read_into(p.offset + within, again)) return source_unreadable();
                meant = again;
            } else {
                meant = p.made.subspan(static_cast<std::size_t>(within), n);
            }
            if (!std::equal(meant.begin(), meant.end(), back.begin())) return WriteFailure{WriteError::ReadBackDiffers, {}};
            back = back.subspan(n);
            within += n;
        }
        return std::nullopt;
    });
    if (failure) return failure;
    skip_finished();
    if (part != parts.size()) return WriteFailure{WriteError::ReadBackDiffers, {}};  // shorter
    return std::nullopt;
}

// The buffer between a streamed producer and the file.
constexpr std::size_t stream_buffer = std::size_t{1} << 20;
// How much of a streamed file's start its check sees: more than any file's headers hold
// before the image data (a JPEG's ICC profile takes at most 255 segments of 64 KiB).
constexpr std::size_t head_limit = std::size_t{24} << 20;

// Reads a streamed file back: its first head.size() bytes against `head`, the length and
// CRC-32 of the rest against those of the bytes produced after it, and its first
// head_limit bytes judged by `accept_head`.
Result streamed_reads_back_as(TemporaryFile& file, std::uint64_t size, std::span<const std::uint8_t> given_head,
                              std::uint32_t rest_crc, const ReadBackCheck& accept_head, const WriteProgress& progress) {
    // Room for the whole head at once: grown piece by piece it would double past it, and
    // hold both sizes for a moment.
    std::vector<std::uint8_t> head;
    head.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, head_limit)));
    std::uint32_t back_crc = 0;
    std::uint64_t offset = 0;
    const Result failure = read_back_pieces(file, size, progress, [&](std::span<const std::uint8_t> piece) -> Result {
        const std::size_t room = head_limit - std::min(head_limit, head.size());
        head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, piece.size())));
        const std::size_t given = offset < given_head.size()
                                      ? std::min(piece.size(), given_head.size() - static_cast<std::size_t>(offset))
                                      : 0;
        if (!std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(given),
                        given_head.begin() + static_cast<std::ptrdiff_t>(offset))) {
            return WriteFailure{WriteError::ReadBackDiffers, {}};
        }
        back_crc = crc32(piece.subspan(given), back_crc);
        offset += piece.size();
        return std::nullopt;
    });
    if (failure) return failure;
    if (offset != size || back_crc != rest_crc) return WriteFailure{WriteError::ReadBackDiffers, {}};
    if (!accept_head(head)) return WriteFailure{WriteError::NotDeclared300, {}};
    return std::nullopt;
}

// The target looked at, its own stale temporaries removed, and a temporary beside it
// that already carries its owner, mode and attributes: where both writers start.
Result open_beside(const fs::path& target, NewFileMode new_file_mode, Target& into, TemporaryFile& file) {
    into.creation_mode = new_file_mode.value_or(0666) & 0777;
    if (auto failure = inspect(target, into)) return failure;
    remove_stale(into);
    if (auto failure = create(into, file)) return failure;
    return carry_over(into, file);
}

}  // namespace

std::optional<fs::path> temporary_name(const fs::path& target) {
    static thread_local std::mt19937_64 random = [] {
        std::random_device device;
        return std::mt19937_64((std::uint64_t{device()} << 32) ^ device());
    }();
    static constexpr char digits[] = "0123456789abcdef";
    const auto room = prefix_room(target);
    if (!room) return std::nullopt;
    std::uint64_t r = random();
    fs::path::string_type name = name_prefix(target, *room);
    for (int i = 0; i < suffix_digits; ++i, r >>= 4) name.push_back(static_cast<fs::path::value_type>(digits[r & 0xFU]));
    name += widen(suffix_tail);
    return target.parent_path() / name;
}

bool is_temporary_name_of(const fs::path& name, const fs::path& target) {
    const auto& text = name.native();
    const auto tail = widen(suffix_tail);
    const std::size_t fixed = 1 + suffix_head.size() + suffix_digits + tail.size();
    if (text.size() < fixed) return false;
    // The name holds as much of the target's as there was room for.
    const std::size_t kept = text.size() - fixed;
    if (kept > std::min(name_prefix_limit, target.filename().native().size())) return false;
    const auto prefix = name_prefix(target, kept);
    if (text.compare(0, prefix.size(), prefix) != 0 || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       text.end() - static_cast<std::ptrdiff_t>(tail.size()), is_hex_digit);
}

TemporaryFile::~TemporaryFile() { discard(*this); }

}  // namespace write_steps

std::optional<WriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                    std::span<const ByteSpan> pieces, const PiecesCheck& accept,
                                                    const WriteProgress& progress, NewFileMode new_file_mode) {
    using namespace write_steps;
    // The new file must read back as exactly `pieces`, so judging them judges the file;
    // judged first, a file that would be refused is never written at all.
    if (!accept(pieces)) return WriteFailure{WriteError::NotDeclared300, {}};
    if (!keep_going(progress, WriteStep::Writing, 0, total_size(pieces))) return cancelled();

    Target into;
    TemporaryFile file;
    if (auto failure = open_beside(target, new_file_mode, into, file)) return failure;
    if (auto failure = write_in_steps(file, pieces, progress)) return failure;
    if (auto failure = flush(file)) return failure;
    if (auto failure = reads_back_as(file, pieces, progress)) return failure;
    // The last moment at which stopping leaves no trace.
    if (!keep_going(progress, WriteStep::Checking, 1, 1)) return cancelled();
    return put_in_place(into, file);
}

std::optional<WriteFailure> replace_file_atomically(const std::filesystem::path& target, ByteSpan bytes,
                                                    const ReadBackCheck& accept, const WriteProgress& progress,
                                                    NewFileMode new_file_mode) {
    const ByteSpan pieces[] = {bytes};
    return replace_file_atomically(
        target, pieces, [&](std::span<const ByteSpan>) { return accept(bytes); }, progress, new_file_mode);
}

namespace {

// Both streamed writers: `produce` writes through the writer it is handed, after reserving
// room for a head it gives last where it does, and returns that head (empty where it
// reserved none) or nullopt to give the file up.
using Producing = std::function<std::optional<std::vector<std::uint8_t>>(const HeadLastWriter& out)>;

std::optional<WriteFailure> write_streamed(const std::filesystem::path& target, const Producing& produce,
                                           const ReadBackCheck& accept_head, const WriteProgress& progress,
                                           NewFileMode new_file_mode) {
    using namespace write_steps;
    Target into;
    TemporaryFile file;
    if (auto failure = open_beside(target, new_file_mode, into, file)) return failure;

    std::uint32_t written_crc = 0;  // of the bytes after the head
    std::uint64_t written_size = 0;
    std::optional<std::size_t> head_size;  // once reserved, or once anything was written
    // Small pieces gather into one buffer, so that a producer may hand on a few bytes at a
    // time without a system call for each.
    std::vector<std::uint8_t> buffer;
    buffer.reserve(stream_buffer);
    std::optional<WriteFailure> failure;
    const auto send = [&](ByteSpan bytes) {
        const ByteSpan pieces[] = {bytes};
        if (!failure) failure = write_pieces(file, pieces);
        return !failure;
    };
    const auto buffered = [&](ByteSpan bytes) {
        written_size += bytes.size();
        if (buffer.size() + bytes.size() > stream_buffer) {
            if (!send(buffer)) return false;
            buffer.clear();
        }
        if (bytes.size() >= stream_buffer) return send(bytes);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return true;
    };
    const ByteWriter write = [&](ByteSpan bytes) {
        if (failure) return false;
        if (!head_size) head_size = 0;
        written_crc = crc32(bytes, written_crc);
        return buffered(bytes);
    };
    const auto reserve_head = [&](std::size_t size) {
        if (failure || head_size) return false;
        head_size = size;
        // Zeros in its place until it comes.
        const std::vector<std::uint8_t> zeros(std::min(size, stream_buffer), 0);
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min(left, zeros.size());
            if (!buffered(ByteSpan(zeros.data(), n))) return false;
            left -= n;
        }
        return true;
    };
    const auto head = produce(HeadLastWriter{reserve_head, write});
    if (failure) return failure;
    if (!head || head->size() != head_size.value_or(0)) return WriteFailure{WriteError::Abandoned, {}};
    if (!send(buffer)) return failure;
    if (!head->empty()) {
        if (auto written = write_at(file, 0, *head)) return written;
    }
    if (auto flushed = flush(file)) return flushed;
    if (auto read_failure = streamed_reads_back_as(file, written_size, *head, written_crc, accept_head, progress)) {
        return read_failure;
    }
    if (!keep_going(progress, WriteStep::Checking, 1, 1)) return cancelled();
    return put_in_place(into, file);
}

}  // namespace

std::optional<WriteFailure> replace_file_streamed(const std::filesystem::path& target, const ByteProducer& produce,
                                                  const ReadBackCheck& accept_head, const WriteProgress& progress,
                                                  NewFileMode new_file_mode) {
    const Producing whole = [&](const HeadLastWriter& out) -> std::optional<std::vector<std::uint8_t>> {
        if (!produce(out.write)) return std::nullopt;
        return std::vector<std::uint8_t>{};
    };
    return write_streamed(target, whole, accept_head, progress, new_file_mode);
}

std::optional<WriteFailure> replace_file_streamed_head_last(const std::filesystem::path& target,
                                                            const HeadLastProducer& produce,
                                                            const ReadBackCheck& accept_head,
                                                            const WriteProgress& progress, NewFileMode new_file_mode) {
    return write_streamed(target, produce, accept_head, progress, new_file_mode);
}

std::optional<WriteFailure> replace_file_from_source(const std::filesystem::path& target, ByteSource& source,
                                                     std::span<const FilePart> parts, const WriteProgress& progress,
                                                     NewFileMode new_file_mode) {
    using namespace write_steps;
    // Bytes the source holds in memory are pieces like any other.
    std::vector<ByteSpan> held;
    for (const FilePart& part : parts) {
        const auto bytes = part.from_source ? source.held(part.offset, part.length) : std::optional(part.made);
        if (!bytes) break;
        held.push_back(*bytes);
    }
    if (held.size() == parts.size()) {
        return replace_file_atomically(
            target, held, [](std::span<const ByteSpan>) { return true; }, progress, new_file_mode);
    }

    if (!keep_going(progress, WriteStep::Writing, 0, total_size(parts))) return cancelled();
    Target into;
    TemporaryFile file;
    if (auto failure = open_beside(target, new_file_mode, into, file)) return failure;
    if (auto failure = write_parts(file, source, parts, progress)) return failure;
    if (auto failure = flush(file)) return failure;
    if (auto failure = reads_back_as(file, source, parts, progress)) return failure;
    // Every span came from the file as it was opened, and it is so still.
    if (!source.unchanged()) return source_unreadable();
    if (!keep_going(progress, WriteStep::Checking, 1, 1)) return cancelled();
    return put_in_place(into, file);
}

}  // namespace korvane
