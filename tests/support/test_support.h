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

// An image of the given size and depth whose pixel bytes follow a pattern that
// differs row to row; palettes get distinct colours.
void FillPattern(CRasterImage& image, int32_t width, int32_t height, uint16_t bitCount);

// Pixel bytes of one row without the padding.
std::vector<uint8_t> RowPixels(const CRasterImage& image, int32_t y);

// The picture as 8-bit R,G,B triples, top row first, palette expanded: the
// form the manifest's rgb8_sha256 digests are taken of.
std::vector<uint8_t> RgbTopDown(const CRasterImage& image);

// The conformance folder, or empty when it is absent.
std::filesystem::path TestDataDir();

struct ManifestRow {
    std::map<std::string, std::string> fields;
    const std::string& operator[](const std::string& column) const;
};
// Names the row by its path in test output.
void PrintTo(const ManifestRow& row, std::ostream* out);
// Rows of manifest.tsv; empty when the folder is absent.
std::vector<ManifestRow> ReadManifest();

}  // namespace testing_support
