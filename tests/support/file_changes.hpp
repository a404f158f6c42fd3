#pragma once
// A file changed behind the program's back in the ways that are hardest to see: the same
// size and the same modification time, so that only its change time or its file number
// tells it from the file as it was.

#include <filesystem>

namespace korvane::test {

// How the file is changed.
enum class FileChange {
    RewrittenAtAnotherSize,            // other bytes, fewer of them
    RewrittenKeepingSizeAndTime,       // in place (the same file number), one byte other, its time set back
    ReplacedKeepingSizeAndTime,        // another file of the same size and time renamed over it
    Removed,                           // gone
};

// Changes the file at `path` as `change` says. A file's change time is kept at the
// system's clock tick: the change waits long enough for the tick to move on.
void change_file(const std::filesystem::path& path, FileChange change);

// The row name of `change`, for a table of tests.
const char* change_name(FileChange change);

inline constexpr FileChange every_file_change[] = {FileChange::RewrittenAtAnotherSize,
                                                   FileChange::RewrittenKeepingSizeAndTime,
                                                   FileChange::ReplacedKeepingSizeAndTime, FileChange::Removed};

}  // namespace korvane::test
