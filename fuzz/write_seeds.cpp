// Writes the seed corpus into the folder given as the only argument.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/seed_corpus.hpp"

// Returns 2 for wrong usage and 1 for a seed that cannot be written; seeds written before the
// failure stay in the folder.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& seed : korvane::fuzz::seed_corpus()) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // A failed open leaves the stream in a failed state, so it ends up here too.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
            return 1;
        }
    }
    return 0;
}
