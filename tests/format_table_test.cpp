/*
 * Holds the format table against everything that repeats or relies on it: the list and lookup
 * functions, sentences in the source tree's documents, and the bytes the encoders write. The tests
 * walk the rows through AllFormats or ResultTypes, build what the rows imply, and compare that
 * with the other side, so a changed row shows up wherever its counterpart was left as it was.
 * NameList joins names the way the package text does, while ListWords takes a joined list apart
 * again. The document tests need IMGCONV_SOURCE_DIR to name the source tree, and the encoding
 * tests write their files into a TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/format_table.h"
#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillPattern;
using testing_support::TempDir;

// The expected strings are written out by hand, not derived from the table, so adding, removing or
// moving a result type means editing them here as well.
TEST(FormatTable, ResultTypesInTheFrontEndsOrder) {
    std::string extensions, basic, other;
    for (const FormatInfo* type : ResultTypes()) {
        // The separator goes in front of an item and is left out while the string is still empty,
        // so no trailing bar has to be removed at the end.
        extensions +=
            std::string(extensions.empty() ? "" : "|") + std::string(type->ResultExtension());
        // The reference picks which string grows, so each group keeps the relative order that
        // ResultTypes gives.
        std::string& names = type->basicType ? basic : other;
        names += std::string(names.empty() ? "" : "|") + type->name;
    }
    EXPECT_EQ(extensions, "bmp|jpg|gif|png|webp|avif|jxl|tif");
    EXPECT_EQ(basic, "BMP|JPEG|GIF|PNG");
    EXPECT_EQ(other, "WebP|AVIF|JPEG XL|TIFF");
    // This list is in lower case and holds two words for a type whose name and extension differ,
    // as in "jpeg, jpg" and "tiff or tif".
    EXPECT_EQ(ResultTypeNames(), "bmp, jpeg, jpg, gif, png, webp, avif, jxl, tiff or tif");
}

// "A, B and C", each name once, in the table's order.
std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        // The test for the first item has to come before the test for the last one. With a single
        // name both are true, and the other order would give " and A". Two names give "A and B",
        // three give "A, B and C".
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return list;
}

// The search compares text, not pointers, so two rows with the same name give one entry, at the
// place of the first. The search is linear, which is enough for a handful of formats.
void AddOnce(std::vector<std::string>& names, const char* name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
    }
}

// The Debian package's description names every format the scans read and
// every result type, as the table has them.
TEST(FormatTable, PackageDescriptionNamesEveryFormat) {
    // A row with ScanKind::kNever goes into neither read list but can still be among the written
    // ones, and a row that is both read and written lands in two lists.
    std::vector<std::string> byDefault, onRequest, written;
    for (const FormatInfo& format : AllFormats()) {
        if (format.scan == ScanKind::kByDefault) {
            AddOnce(byDefault, format.name);
        } else if (format.scan == ScanKind::kAllFormats) {
            AddOnce(onRequest, format.name);
        }
        if (format.IsResultType()) {
            AddOnce(written, format.name);
        }
    }
    // The path is joined by literal concatenation, so IMGCONV_SOURCE_DIR must expand to a string
    // literal.
    const std::vector<uint8_t> bytes =
        testing_support::ReadBytes(IMGCONV_SOURCE_DIR "/cmake/package.cmake");
    std::string text(bytes.begin(), bytes.end());
    // The sentence may be wrapped over several lines in the file. Turning each line break into one
    // space lets it match, but only if the continuation lines are not indented, since extra spaces
    // would break the search.
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string sentence = "Reads " + NameList(byDefault) + ", and on request also " +
                                 NameList(onRequest) + "; writes " + NameList(written) + ".";
    EXPECT_NE(text.find(sentence), std::string::npos) << sentence;
}

// The README and the dialog's manual page name the dialog's type buttons and
// the other result types as the table has them.
TEST(FormatTable, DocumentsNameTheResultTypes) {
    std::vector<std::string_view> basic, other;
    for (const FormatInfo* type : ResultTypes()) {
        (type->basicType ? basic : other).emplace_back(type->name);
    }
    // Works like NameList but joins the last name with "or": the four basic types become "BMP,
    // JPEG, GIF or PNG".
    const auto orList = [](const std::vector<std::string_view>& names) {
        std::string list;
        for (size_t i = 0; i < names.size(); ++i) {
            list += std::string(i == 0                  ? ""
                                : i + 1 == names.size() ? " or "
                                                        : ", ") +
                    std::string(names[i]);
        }
        return list;
    };
    for (const char* file : {"README.md", "ui/image-converter.1"}) {
        const std::vector<uint8_t> bytes =
            testing_support::ReadBytes(std::string(IMGCONV_SOURCE_DIR "/") + file);
        std::string text(bytes.begin(), bytes.end());
        std::replace(text.begin(), text.end(), '\n', ' ');
        const std::string lead = "re-encodes it as " + orList(basic) + " (";
        // The opening words with the basic types and the bracket must appear in exactly this form,
        // spaces included. The first place where they occur is the one examined.
        const size_t open = text.find(lead);
        // This has to stop the test, because the offset computed next would be meaningless if the
        // text was not found.
        ASSERT_NE(open, std::string::npos) << file;
        const size_t start = open + lead.size();
        // Takes the text up to the next closing bracket. Were there none, the count would be huge
        // and substr would stop at the end of the file.
        const std::string bracket = text.substr(start, text.find(')', start) - start);
        // Only the end of the bracket is fixed, so the document may put words of its own before
        // the list. The leading space makes sure that the first name is a whole word.
        EXPECT_TRUE(bracket.ends_with(" " + orList(other))) << file << ": " << bracket;
    }
}

// Goes both ways: a type name in any case to the extension through FindResultType, then that
// extension back to its row through FindResultFormat.
TEST(FormatTable, TypeNamesInAnyCaseGiveTheResultExtension) {
    // The last rows show that matching is on whole names: "jpe" is too short and "jpegx" too long,
    // and both give the empty extension, as does a format like "heic" that is no result type.
    const struct {
        const char* name;
        const char* extension;  // empty: no result type
    } cases[] = {
        {"bmp", "bmp"},   {"JPEG", "jpg"},  {"Jpg", "jpg"}, {"gif", "gif"},  {"PNG", "png"},
        {"WebP", "webp"}, {"avif", "avif"}, {"JXL", "jxl"}, {"TIFF", "tif"}, {"tif", "tif"},
        {"heic", ""},     {"ico", ""},      {"jpe", ""},    {"", ""},        {"jpegx", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindResultType(c.name), c.extension) << c.name;
        const FormatInfo* format = FindResultFormat(c.extension);
        // With an empty extension there is no row to look into, so the pointer is left alone here.
        // The null result for that input is checked after the loop.
        if (*c.extension != '\0') {
            ASSERT_NE(format, nullptr) << c.name;
            EXPECT_EQ(format->ResultExtension(), c.extension);
        }
    }
    // The extension "tif" stands for two different codes: as a result type it means
    // FORMAT_TIF_DEFLATE, while the scan's lookup in the next test gives FORMAT_TIF.
    EXPECT_EQ(FindResultFormat("tif")->code, FORMAT_TIF_DEFLATE);
    EXPECT_EQ(FindResultFormat("jpeg"), nullptr);  // a type name, not the extension
    EXPECT_EQ(FindResultFormat(""), nullptr);
}

TEST(FormatTable, EachScannedExtensionBelongsToOneRow) {
    for (const FormatInfo& format : AllFormats()) {
        // Compares addresses, so looking up a code must return the very row in the table. Two rows
        // with the same code would fail here, because only one of them can be found. The loop
        // variable must stay a reference for this to work.
        EXPECT_EQ(&GetFormatInfo(format.code), &format) << format.name;
        for (std::string_view extension : format.extensions) {
            // A row's list can hold empty entries, which are no extensions and must not be looked
            // up.
            if (extension.empty()) {
                continue;
            }
            const FormatInfo* found = FindFormatByExtension(extension);
            // A row that is never scanned may share an extension with one that is, so the lookup
            // may find another row or nothing. It must just not find this one.
            if (format.scan == ScanKind::kNever) {
                EXPECT_NE(found, &format) << extension;
            } else {
                EXPECT_EQ(found, &format) << extension;
            }
        }
    }
    EXPECT_EQ(FindFormatByExtension("tif")->code, FORMAT_TIF);
    EXPECT_EQ(FindFormatByExtension("ico"), nullptr);
    EXPECT_EQ(FindFormatByExtension(""), nullptr);
    EXPECT_EQ(FindFormatByExtension("JPG"), nullptr);  // the scan lowers the case first
    EXPECT_STREQ(GetFormatInfo(6).name, "image");
    EXPECT_FALSE(GetFormatInfo(6).IsResultType());
}

// A result type is one whose codec encodes into a stream, and what it writes
// reads back at its size; the other formats refuse to encode.
TEST(FormatTable, ExactlyTheResultTypesEncode) {
    TempDir dir;
    for (const FormatInfo& format : AllFormats()) {
        CRasterImage image;
        // Width and height differ, so a codec that swapped them would be noticed. Palette-only
        // formats get an 8-bit picture, since they could not take the 24-bit one.
        FillPattern(image, 7, 5, format.depth == ResultDepth::kPaletteOnly ? 8 : 24);
        const std::string path =
            dir.File(std::string("result.") + std::string(format.extensions[0]));
        // Rows with the same first extension use the same path. Opening with "wb" empties the
        // file, so nothing of an earlier row's result is left in it.
        FILE* stream = std::fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        // Load opens the same path right after this and the test does nothing more with the
        // stream, so the data must be in the file by the time Encode returns.
        const bool encoded = image.Encode(stream, format.code);
        EXPECT_EQ(encoded, format.IsResultType()) << format.name;
        if (encoded) {
            CRasterImage read;
            ASSERT_TRUE(read.Load(path.c_str(), format.code)) << format.name;
            EXPECT_EQ(read.m_header.biWidth, 7) << format.name;
            EXPECT_EQ(read.m_header.biHeight, 5) << format.name;
        }
    }
}

// A list's words, split at ", " and at the last join.
std::vector<std::string> ListWords(std::string list, std::string_view lastJoin) {
    std::vector<std::string> words;
    // The last join is cut off before the rest is split at commas. For "bmp, jpg or gif" and " or
    // " the tail is "gif" and the rest is "bmp, jpg". A list of one word has no join and goes
    // through the loop whole.
    const size_t last = list.rfind(lastJoin);
    std::string tail;
    if (last != std::string::npos) {
        tail = list.substr(last + lastJoin.size());
        list.resize(last);
    }
    // The loop has no step of its own: it ends at the break after the last word, and an empty list
    // skips it and gives no words.
    for (size_t start = 0; !list.empty();) {
        const size_t comma = list.find(", ", start);
        // At the last word comma is npos, so the count is larger than what is left and substr
        // takes everything up to the end.
        words.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 2;
    }
    if (last != std::string::npos) {
        words.push_back(tail);
    }
    return words;
}

// Each list holds the rows that declare the fact, in table order, each name
// once (the two TIFF rows are one name), joined as asked.
TEST(FormatTable, ListsHoldTheRowsWithTheFact) {
    // Each fact is paired with the column of the row it should reflect. A new FormatFact needs a
    // line here to be covered.
    const struct {
        FormatFact fact;
        bool (*has)(const FormatInfo&);
    } facts[] = {
        {FormatFact::kReadByDefault,
         [](const FormatInfo& f) { return f.scan == ScanKind::kByDefault; }},
        {FormatFact::kReadWithAllFormats,
         [](const FormatInfo& f) { return f.scan == ScanKind::kAllFormats; }},
        {FormatFact::kTakesQuality, [](const FormatInfo& f) { return f.takesQuality; }},
        {FormatFact::kLossless, [](const FormatInfo& f) { return f.lossless; }},
        {FormatFact::kKeepsAlpha, [](const FormatInfo& f) { return f.keepsAlpha; }},
        {FormatFact::kKeepsProfile, [](const FormatInfo& f) { return f.keepsProfile; }},
        {FormatFact::kKeepsExif, [](const FormatInfo& f) { return f.keepsExif; }},
    };
    for (const auto& c : facts) {
        std::vector<std::string> names, extensions;
        for (const FormatInfo& format : AllFormats()) {
            if (!c.has(format)) {
                continue;
            }
            AddOnce(names, format.name);
            // Extensions are added without AddOnce, so one that two matching rows share is
            // expected twice, unlike a shared name.
            for (std::string_view extension : format.extensions) {
                if (!extension.empty()) {
                    extensions.emplace_back(extension);
                }
            }
        }
        // With fewer than two names the join would not appear in the list and the comparisons
        // below would not test it.
        ASSERT_GE(names.size(), 2u) << int(c.fact);
        // The join ", " is the same as the ordinary separator, so it covers a list with no special
        // word before the last item.
        for (std::string_view join : {" and ", " or ", ", "}) {
            const std::string byName = FormatList(c.fact, FormatListBy::kName, join);
            EXPECT_EQ(ListWords(byName, join), names) << byName;
            const std::string byExtension = FormatList(c.fact, FormatListBy::kExtension, join);
            EXPECT_EQ(ListWords(byExtension, join), extensions) << byExtension;
        }
    }
    // The scan reads each extension of a list of what it reads as that list
    // says.
    for (const auto& [fact, scan] :
         {std::pair{FormatFact::kReadByDefault, ScanKind::kByDefault},
          std::pair{FormatFact::kReadWithAllFormats, ScanKind::kAllFormats}}) {
        for (const std::string& extension :
             ListWords(FormatList(fact, FormatListBy::kExtension, " and "), " and ")) {
            const FormatInfo* format = FindFormatByExtension(extension);
            ASSERT_NE(format, nullptr) << extension;
            EXPECT_EQ(format->scan, scan) << extension;
        }
    }
}

// Encodes with the given settings and returns the bytes, or an empty vector if Encode refuses. The
// settings are put on a local image that shares the source's picture, so one source can be encoded
// several times with different settings. The quality must fit in eight bits.
std::vector<uint8_t> EncodeBytes(const CRasterImage& source, ImageFormat format, int quality,
                                 bool lossless) {
    CRasterImage image;
    image.ShareFrom(const_cast<CRasterImage*>(&source));
    image.m_info.jpegQuality = uint8_t(quality);
    image.m_info.lossless = lossless;
    char* buffer = nullptr;
    size_t size = 0;
    // The C library allocates the buffer, and both variables are brought up to date only when the
    // stream is flushed or closed. They are read right after Encode, so that has to have happened
    // by then.
    FILE* stream = open_memstream(&buffer, &size);
    const bool encoded = image.Encode(stream, format);
    // After a refusal the range is empty, whatever the stream holds. The bytes are copied here
    // because the buffer is freed next.
    std::vector<uint8_t> bytes(buffer, buffer + (encoded ? size : 0));
    std::free(buffer);
    return bytes;
}

// The quality and lossless columns say what the encoders do: a result type
// that takes the quality writes other bytes at another quality, and one with
// a lossless mode writes other bytes in it and reads back every pixel.
TEST(FormatTable, QualityAndLosslessColumnsMatchTheEncoders) {
    for (const FormatInfo* format : ResultTypes()) {
        CRasterImage source;
        FillPattern(source, 16, 16, format->depth == ResultDepth::kPaletteOnly ? 8 : 24);
        // Each pair that is compared differs in one setting: low and high in the quality, low and
        // exact in the lossless flag.
        const std::vector<uint8_t> low = EncodeBytes(source, format->code, 10, false);
        const std::vector<uint8_t> high = EncodeBytes(source, format->code, 90, false);
        // Two refused encodings would both be empty and so equal, which would look like a format
        // that ignores the quality.
        ASSERT_FALSE(low.empty()) << format->name;
        // The check works in both directions: a format that does not take the quality must write
        // identical bytes twice, so its output may not contain anything that varies between runs.
        EXPECT_EQ(low != high, format->takesQuality) << format->name;
        const std::vector<uint8_t> exact = EncodeBytes(source, format->code, 10, true);
        EXPECT_EQ(exact != low, format->lossless) << format->name;
        if (format->lossless) {
            TempDir dir;
            const std::string path = dir.File("exact." + std::string(format->ResultExtension()));
            testing_support::WriteBytes(path, exact);
            CRasterImage read;
            ASSERT_TRUE(read.Load(path.c_str(), format->code)) << format->name;
            // The exact bytes were written at quality 10, so pixels that come back unchanged are
            // owed to the lossless mode and not to a high quality.
            EXPECT_EQ(testing_support::RgbTopDown(read), testing_support::RgbTopDown(source))
                << format->name;
        }
    }
}

}  // namespace
