/*
 * Gives the tests scratch folders, whole-file and pipe reading, patterned images and the rows of
 * the conformance manifest. FillPattern builds an image, and RowPixels, TopRow and RgbTopDown take
 * pixels out of one without padding, so that expected and decoded bytes compare directly. Images
 * store the bottom row first, which TopRow and RgbTopDown turn round. ReadManifest asks
 * TestDataDir for its folder and gives no rows when that is empty. The two folder classes make
 * their folders when constructed and remove them when destroyed.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        m_path = std::filesystem::temp_directory_path() / ("imgconv-test-" + std::to_string(rd()));
        // Returns false when the name already exists, so another number is drawn; other errors
        // throw and end the loop.
        if (std::filesystem::create_directory(m_path)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error_code a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

// Each level adds 201 characters, a slash and the name. From a 30-character parent and a PATH_MAX
// of 4096, 20 levels reach 4050 and the 21st reaches 4251. Working relative to the last descriptor
// means the long path itself is never passed to the system.
TooDeepFolder::TooDeepFolder(const std::string& parent) : m_name(200, 'd'), m_path(parent) {
    m_chain.push_back(open(parent.c_str(), O_RDONLY | O_DIRECTORY));
    while (m_chain.back() >= 0 && m_path.size() < PATH_MAX) {
        if (mkdirat(m_chain.back(), m_name.c_str(), 0755) != 0) {
            // Leaves m_made false; the destructor still removes the levels made so far.
            return;
        }
        m_chain.push_back(openat(m_chain.back(), m_name.c_str(), O_RDONLY | O_DIRECTORY));
        m_path += "/" + m_name;
    }
    // A failed openat puts -1 at the end of the chain, which stops the loop and shows here.
    m_made = m_chain.back() >= 0;
}

TooDeepFolder::~TooDeepFolder() {
    // A folder must be empty to be removed, so the lowest goes first, through its parent's
    // descriptor. One that was made but not opened has -1 here and is still removed by name.
    for (size_t i = m_chain.size() - 1; i > 0; --i) {
        if (m_chain[i] >= 0) {
            close(m_chain[i]);
        }
        if (m_chain[i - 1] >= 0) {
            unlinkat(m_chain[i - 1], m_name.c_str(), AT_REMOVEDIR);
        }
    }
    if (m_chain[0] >= 0) {
        close(m_chain[0]);
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Low byte first: 0x1234 with bytes 2 appends 0x34, then 0x12. At most 8 bytes, the width
        // of value.
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t offset) {
    // Compares by subtraction because offset + 4 could wrap round for a huge offset.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

bool RunAndRead(const std::string& command, std::vector<uint8_t>* out) {
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out->insert(out->end(), buffer, buffer + got);
    }
    // pclose gives the wait status, which is 0 only for a normal exit with code 0. Output read
    // before a failure stays in out.
    return pclose(pipe) == 0;
}

void FillPattern(CRasterImage& image, int32_t width, int32_t height, uint16_t bitCount) {
    if (image.Create(width, height, bitCount) == nullptr) {
        throw std::runtime_error("Create failed");
    }
    if (RGBQUAD* palette = image.GetPalette()) {
        for (uint32_t i = 0; i < image.m_header.biClrUsed; ++i) {
            // Red and blue may wrap, but green, 255 - i, differs for each of up to 256 entries.
            palette[i] = RGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
        }
    }
    const uint32_t bitsPerRow = uint32_t(width) * image.m_header.biBitCount;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (uint32_t b = 0; b < (bitsPerRow + 7) / 8; ++b) {
            row[b] = uint8_t(b * 31 + y * 17 + 5);
        }
        // Keep the bits past the last pixel clear, as a decoder leaves them.
        if (bitsPerRow % 8 != 0) {
            // For 13 one-bit pixels the second byte holds 5 of them and is masked with 0xF8.
            row[bitsPerRow / 8] &= uint8_t(0xFF << (8 - bitsPerRow % 8));
        }
    }
}

std::vector<uint8_t> RowPixels(const CRasterImage& image, int32_t y) {
    const uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
    const uint32_t bits = uint32_t(image.m_header.biWidth) * image.m_header.biBitCount;
    return std::vector<uint8_t>(row, row + (bits + 7) / 8);
}

std::vector<uint8_t> TopRow(const CRasterImage& image, int32_t y) {
    // In a picture 5 rows high, row 0 from the top is stored row 4.
    return RowPixels(image, image.m_header.biHeight - 1 - y);
}

std::vector<uint8_t> RgbTopDown(const CRasterImage& image) {
    const int32_t width = image.m_header.biWidth;
    const int32_t height = image.m_header.biHeight;
    const uint16_t bits = image.m_header.biBitCount;
    const RGBQUAD* palette = image.GetPalette();
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 24) {
                rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                continue;
            }
            const int32_t bit = x * bits;
            // Leftmost pixel in the highest bits: at 4 bits, x = 1 starts at bit 4, the shift is 0
            // and the low half of the byte is taken. Depths other than 24 must be palette depths
            // that divide 8.
            const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            const RGBQUAD& q = palette[index];
            rgb.insert(rgb.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
        }
    }
    return rgb;
}

void PrintTo(const Rgba& p, std::ostream* os) {
    *os << "(" << int(p.red) << "," << int(p.green) << "," << int(p.blue) << "," << int(p.alpha)
        << ")";
}

std::filesystem::path TestDataDir() {
    const char* env = std::getenv("IMGCONV_TESTDATA");
    std::filesystem::path dir = env != nullptr && *env ? env : IMGCONV_TESTDATA_DIR;
    // A folder without manifest.tsv counts as absent, whichever setting named it.
    return std::filesystem::exists(dir / "manifest.tsv") ? dir : std::filesystem::path();
}

std::string TestNameOf(std::string text) {
    for (char& c : text) {
        // std::isalnum is undefined for negative values, which a plain char may hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return text;
}

const std::string& ManifestRow::operator[](const std::string& column) const {
    // Static because a reference to it is returned and must outlive the call.
    static const std::string empty;
    auto it = fields.find(column);
    return it == fields.end() ? empty : it->second;
}

void PrintTo(const ManifestRow& row, std::ostream* out) {
    *out << row["path"];
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    // Empty cells between tabs are kept, but one after a final tab is not: "a", tab, gives a
    // single cell.
    while (std::getline(ss, cell, '\t')) {
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

std::vector<ManifestRow> ReadManifest() {
    std::vector<ManifestRow> rows;
    const std::filesystem::path dir = TestDataDir();
    if (dir.empty()) {
        return rows;
    }
    std::ifstream in(dir / "manifest.tsv");
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> cells = SplitTabs(line);
        // The first line that is neither empty nor a comment names the columns.
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        ManifestRow row;
        // A short line leaves its last columns out of the map, and ManifestRow gives those as
        // empty text.
        for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
            row.fields[columns[i]] = cells[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace testing_support
