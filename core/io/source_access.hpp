#pragma once
// Inside the io layer: what the atomic writer may know of a FileSource that no caller
// should, so that it can copy a file's spans with the system's own means.
#ifndef _WIN32

#include "core/io/file_reader.hpp"

namespace korvane {

struct SourceAccess {
    // The descriptor `source` reads through; it stays `source`'s.
    static int descriptor(FileSource& source);
    // Marks `source` as having found its file shorter than at its open (a copy ended early).
    static void cut_short(FileSource& source);
};

}  // namespace korvane

#endif
