#pragma once
// A file's name as korvane-check prints it and the window shows it: control characters
// escaped, as `ls -b` does, so that a name can neither break a result block's four lines
// nor drive the terminal.

#include <string>
#include <string_view>

namespace korvane {

// `name` (UTF-8, or the file system's bytes) with every control character (C0, DEL, C1)
// and every byte that is not part of valid UTF-8 written as a backslash escape: \n, \t,
// \r, \a, \b, \f, \v, else three octal digits (ESC is \033). On POSIX a backslash becomes
// \\ so that an escape cannot be told from the same characters in a name; on Windows,
// where it separates folders, it stays.
std::string escaped_name(std::string_view name);

}  // namespace korvane
