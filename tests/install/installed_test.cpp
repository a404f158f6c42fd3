// What `cmake --install` leaves: the programs where a user's PATH finds them, and
// korvane-check, started through its link in bin/, converting with the engine alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

#include "tests/support/process/run_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace korvane::test {
namespace {

const std::filesystem::path tree = KORVANE_INSTALL_TREE;

TEST(InstalledTree, ProgramsInBinAndTheCheckInLibexec) {
    EXPECT_TRUE(std::filesystem::is_regular_file(tree / "bin/korvane"));
    ASSERT_TRUE(std::filesystem::is_symlink(tree / "bin/korvane-check"));
    const auto check = std::filesystem::canonical(tree / "bin/korvane-check");
    EXPECT_EQ(check, std::filesystem::canonical(tree / "libexec/korvane/korvane-check"));
    EXPECT_FALSE(std::filesystem::exists(check.parent_path() / "korvane-check-codecs.so"));
}

// The engine decodes a BMP itself: korvane-check needs nothing beside it to convert one.
TEST(InstalledTree, KorvaneCheckConvertsThroughItsLink) {
    TempDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.setDotsPerMeterX(2835);  // 72 DPI
    picture.setDotsPerMeterY(2835);
    const auto source = dir.path() / "bild.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(source.string()), "BMP"));
    const auto target = dir.path() / "bild 300.png";

    const auto result = run_process((tree / "bin/korvane-check").string(), {"--convert", target.string(), source.string()});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Datei: " + target.string() +
                              "\nBildbreite: 0.25 cm, 30 Pixel, 300 DPI\n"
                              "Bildhöhe: 0.17 cm, 20 Pixel, 300 DPI\n"
                              "Diese Datei hat Druckqualität und kann so Verwendet werden\n");
    EXPECT_EQ(QImage(QString::fromStdString(target.string())).convertToFormat(QImage::Format_RGB32), picture);
}

}  // namespace
}  // namespace korvane::test
