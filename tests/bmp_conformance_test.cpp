// Every BMP input of the public conformance suites through Load: no crash and
// no sanitizer report for any of them; valid files load at the manifest's
// size, refused ones fail with their refusal text, and uncompressed files
// decode to the reference pixel digest. (With allFormats, compressed files are
// all_formats_conformance_test's.)
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/sha256.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ManifestRow;

// Stands for "no conformance folder", so the suite reports one skipped test.
const ManifestRow kAbsent{};

std::vector<ManifestRow> BmpRows() {
    std::vector<ManifestRow> rows;
    for (ManifestRow& row : testing_support::ReadManifest()) {
        if (row["format"] == "bmp" && row["role"] == "test") {
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty()) {
        rows.push_back(kAbsent);
    }
    return rows;
}

std::string TestName(const ::testing::TestParamInfo<ManifestRow>& info) {
    return testing_support::TestNameOf(info.param["path"].empty() ? "absent" : info.param["path"]);
}

// The message a "rule: refused: "…"" note names, or empty. The rules refuse
// every compression with the RLE text; only RLE keeps it, the others name
// their compression.
std::string RefusalText(const ManifestRow& row) {
    const std::string& note = row["rule_note"];
    const std::string prefix = "rule: refused: \"";
    if (note.rfind(prefix, 0) != 0) {
        return std::string();
    }
    const std::string& detail = row["detail"];
    const bool os2 = detail.rfind("hdr=64 ", 0) == 0;
    const std::map<std::string, std::string> named = {
        {"comp=3(", os2 ? "3 (Huffman 1D)" : "3 (bit fields)"},
        {"comp=4(", os2 ? "4 (RLE24)" : "4 (JPEG)"},
        {"comp=5(", "5 (PNG)"},
        {"comp=6(", "6 (alpha bit fields)"},
    };
    for (const auto& [compression, name] : named) {
        if (detail.find(compression) != std::string::npos) {
            return "BMP compression " + name + " is not supported";
        }
    }
    const size_t end = note.find('"', prefix.size());
    return note.substr(prefix.size(), end - prefix.size());
}

// The reference digest our decode of an uncompressed file must equal, or
// empty. Files broken on purpose are left out: the design fills palette
// entries past the file's own differently. For 16-bit files the second
// reference (im_rgb8_sha256) is the one to match: it widens 5-bit channels by
// bit replication as we do, where the first truncates.
std::string ReferenceDigest(const ManifestRow& row) {
    const std::string& detail = row["detail"];
    const size_t start = detail.find("bpp=");
    if (row["expected"] == "invalid" || start == std::string::npos) {
        return std::string();
    }
    const size_t end = detail.find(' ', start);
    if (end == std::string::npos || detail.compare(end, 8, " comp=0(") != 0) {
        return std::string();
    }
    const std::string bits = detail.substr(start + 4, end - start - 4);
    if (bits == "16") {
        return row["im_rgb8_sha256"];
    }
    const bool held = bits == "1" || bits == "4" || bits == "8" || bits == "24" || bits == "32";
    return held ? row["rgb8_sha256"] : std::string();
}

// Files whose headers claim sizes no block can hold: they must fail quickly.
const std::set<std::string> kHugeClaims = {"bmpsuite/b/reallybig.bmp", "bmpsuite/b/badwidth.bmp"};

class BmpConformance : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(BmpConformance, LoadsAsTheRulesSay) {
    const ManifestRow& row = GetParam();
    if (row["path"].empty()) {
        GTEST_SKIP() << testing_support::kNoTestData;
    }
    const std::string path = (testing_support::TestDataDir() / row["path"]).string();
    CRasterImage image;
    const bool loaded = image.Load(path.c_str(), FORMAT_BMP);

    const std::string refusal = RefusalText(row);
    if (!refusal.empty()) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(image.m_info.errorText, refusal);
        return;
    }
    if (kHugeClaims.count(row["path"]) != 0) {
        EXPECT_FALSE(loaded);
        return;
    }
    if (row["expected"] == "valid" && row["rule_note"].empty()) {
        ASSERT_TRUE(loaded);
        EXPECT_EQ(std::to_string(image.m_header.biWidth), row["width"]);
        EXPECT_EQ(std::to_string(image.m_header.biHeight), row["height"]);
    }
    const std::string digest = ReferenceDigest(row);
    if (!digest.empty()) {
        ASSERT_TRUE(loaded);
        EXPECT_EQ(testing_support::Sha256Hex(testing_support::RgbTopDown(image)), digest);
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpConformance, ::testing::ValuesIn(BmpRows()), TestName);

TEST(Sha256, KnownDigests) {
    using testing_support::Sha256Hex;
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex(std::vector<uint8_t>(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(std::vector<uint8_t>(two.begin(), two.end())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
