// Helpers shared by the tests: temporary folders, whole-file I/O, small
// generated images, and the public conformance manifest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Folders made one below another in `parent` until the lowest one's path is
// longer than a path may be (PATH_MAX): a scan cannot list it, even as root,
// whom no permission stops. Removed from the bottom up when this goes, since
// no path reaches the lowest ones.
class TooDeepFolder {
public:
    explicit TooDeepFolder(const std::string& parent);
    ~TooDeepFolder();
    TooDeepFolder(const TooDeepFolder&) = delete;
    TooDeepFolder& operator=(const TooDeepFolder&) = delete;

    // False when a folder could not be made or opened.
    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }

private:
    std::string m_name;
    std::string m_path;
    std::vector<int> m_chain;  // each folder opened, the parent first
    bool m_made = false;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Little-endian fields, as BMP and ICO files store them: the low `bytes`
// bytes of `value` appended, and the 32-bit field at `offset` (0 where it
// runs past the end).
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes);
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t offset);

// Runs `command` through the shell and reads its standard output to the
// end; false when it cannot start or exits other than 0.
bool RunAndRead(const std::string& command, std::vector<uint8_t>* out);

// An image of the given size and depth whose pixel bytes follow a pattern that
// differs row to row; palettes get distinct colours.
void FillPattern(CRasterImage& image, int32_t width, int32_t height, uint16_t bitCount);

// Pixel bytes of one row without the padding; rows as stored, bottom first.
std::vector<uint8_t> RowPixels(const CRasterImage& image, int32_t y);
// The same of picture row y counted from the top.
std::vector<uint8_t> TopRow(const CRasterImage& image, int32_t y);

// The picture as 8-bit R,G,B triples, top row first, palette expanded: the
// form the manifest's rgb8_sha256 digests are taken of.
std::vector<uint8_t> RgbTopDown(const CRasterImage& image);

// One 8-bit pixel with straight (not premultiplied) alpha.
struct Rgba {
    uint8_t red, green, blue, alpha;
    bool operator==(const Rgba&) const = default;
};
void PrintTo(const Rgba& p, std::ostream* os);

// The conformance folder, or empty when it is absent.
std::filesystem::path TestDataDir();
// Why a conformance test skips when that folder is absent.
inline constexpr char kNoTestData[] =
    "conformance images not found: set IMGCONV_TESTDATA or IMGCONV_TESTDATA_DIR to the shared "
    "testdata folder";
// A manifest path (or any text) as a test name: every character but letters
// and digits becomes '_'.
std::string TestNameOf(std::string text);

struct ManifestRow {
    std::map<std::string, std::string> fields;
    const std::string& operator[](const std::string& column) const;
};
// Names the row by its path in test output.
void PrintTo(const ManifestRow& row, std::ostream* out);
// Rows of manifest.tsv; empty when the folder is absent.
std::vector<ManifestRow> ReadManifest();

}  // namespace testing_support
