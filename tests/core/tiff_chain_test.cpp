// The walk of IFD0's chain one directory at a time, and what stops there first: the count
// of a TIFF's pages, which has its answer before a link further on that fails.

#include "core/formats/tiff_ifd.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/formats/picture_count.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using test::Bytes;
using test::TiffBuilder;

// A chain of `pages` directories, the second one on (when `second_reduced`) a reduced copy,
// changed by `change` before it is built.
Bytes chain_of(int pages, bool second_reduced, const std::function<void(TiffBuilder&)>& change = {}) {
    TiffBuilder tiff;
    for (int i = 0; i < pages; ++i) {
        if (i > 0) tiff.next_ifd();
        if (i == 1 && second_reduced) tiff.longs(254, {1});
        tiff.size(4, 2).resolution({72, 1}, {72, 1}, 2);
    }
    if (change) change(tiff);
    return tiff.build();
}

// The cursor's steps: "ifd" for a directory, "loop" or "out" for the fault it ends with.
std::string steps(const Bytes& file) {
    const auto tiff = TiffData::open(file);
    std::string seen;
    TiffChainCursor cursor(*tiff);
    while (const auto step = cursor.next()) {
        if (const auto* error = std::get_if<IfdError>(&*step)) {
            seen += *error == IfdError::Loop ? "loop" : "out";
        } else {
            seen += "ifd ";
        }
    }
    return seen;
}

TEST(TiffChain, StepsDirectoryByDirectoryUpToTheFaultOfALink) {
    struct Case {
        const char* name;
        Bytes file;
        const char* steps;
        bool several_pictures;
    };
    const Case cases[] = {
        {"one page", chain_of(1, false), "ifd ", false},
        {"two pages", chain_of(2, false), "ifd ifd ", true},
        {"a page and its reduced copy", chain_of(2, true), "ifd ifd ", false},
        {"IFD0 linking to itself", chain_of(1, false, [](TiffBuilder& t) { t.link(0, 0); }), "ifd loop", false},
        {"a second page linking back to IFD0", chain_of(2, false, [](TiffBuilder& t) { t.link(1, 0); }),
         "ifd ifd loop", true},
        {"a reduced copy linking back to IFD0", chain_of(2, true, [](TiffBuilder& t) { t.link(1, 0); }),
         "ifd ifd loop", false},
        {"a third directory linking back to the second",
         chain_of(3, true, [](TiffBuilder& t) { t.link(2, 1); }), "ifd ifd ifd loop", true},
        {"a second page whose link leads out of the data",
         chain_of(2, false, [](TiffBuilder& t) { t.link_raw(1, 0xFFFFFF); }), "ifd ifd out", true},
        {"IFD0 whose link leads out of the data", chain_of(1, false, [](TiffBuilder& t) { t.link_raw(0, 0xFFFFFF); }),
         "ifd out", false},
        {"no IFD0", chain_of(1, false, [](TiffBuilder& t) { t.first_ifd_raw(0); }), "out", false},
        {"IFD0 in the header", chain_of(1, false, [](TiffBuilder& t) { t.first_ifd_raw(4); }), "out", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steps(c.file), c.steps) << c.name;
        EXPECT_EQ(holds_several_pictures(c.file, Format::Tiff), c.several_pictures) << c.name;
        // The whole chain is read only where every link holds.
        const auto chain = TiffData::open(c.file)->chain();
        EXPECT_EQ(std::holds_alternative<std::vector<Ifd>>(chain), std::string(c.steps).find_first_of("lo") == std::string::npos)
            << c.name;
    }
}

TEST(TiffChain, FollowsNoMoreThanItsLongestChain) {
    const Bytes file = chain_of(static_cast<int>(TiffData::max_chain) + 1, true);
    const auto chain = TiffData::open(file)->chain();
    ASSERT_TRUE(std::holds_alternative<std::vector<Ifd>>(chain));
    EXPECT_EQ(std::get<std::vector<Ifd>>(chain).size(), TiffData::max_chain);
}

}  // namespace
}  // namespace korvane
