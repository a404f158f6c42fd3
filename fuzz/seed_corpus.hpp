#pragma once
// The fuzzers' starting points: small files of every format Korvane reads, made with the
// test fixture builders, covering each field that declares a resolution.

#include <string>
#include <vector>

#include "tests/support/bytes.hpp"

namespace korvane::fuzz {

struct Seed {
    std::string name;  // a file name: letters, digits, '-' and '.'
    test::Bytes bytes;
};

std::vector<Seed> seed_corpus();

}  // namespace korvane::fuzz
