// The command line's fit choices (free sides, shrink-only) and the background
// for transparent pixels, through the fit rule and whole runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/fit_image.h"
#include "tests/support/convert_support.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

using Pixel = std::vector<uint8_t>;

// Fields are filled by position in the constants further down, so their order matters: free width,
// free height, shrink-only.
struct Choices {
    bool anyWidth = false;
    bool anyHeight = false;
    bool shrinkOnly = false;
};

// Copies just the three choices. Every other field of ConvertExtras keeps its default, so a test
// that wants exactFit, smoothFilter or a background sets it on the result afterwards.
ConvertExtras ExtrasOf(Choices choices) {
    ConvertExtras extras;
    extras.anyWidth = choices.anyWidth;
    extras.anyHeight = choices.anyHeight;
    extras.shrinkOnly = choices.shrinkOnly;
    return extras;
}

// One row of the fit table: source size, box, choices and the size expected back. On a free side
// the limit is there to be ignored, so rows give it a misleading value such as 0, 1 or 50.
struct FitCase {
    const char* name;
    int32_t width, height, maxWidth, maxHeight;
    Choices choices;
    int32_t fittedWidth, fittedHeight;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter, so a failing row shows its name instead of a dump of the struct's bytes.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitChoicesTest : public ::testing::TestWithParam<FitCase> {};

// Runs each row through the overload that takes the extras. The ASSERT stops the row when the call
// fails, so the sizes are compared only after a fit that succeeded.
TEST_P(FitChoicesTest, FitsTheFixedSides) {
    const FitCase& c = GetParam();
    FittedSize fitted{};
    ASSERT_TRUE(
        FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, ExtrasOf(c.choices), &fitted));
    EXPECT_EQ(fitted.width, c.fittedWidth);
    EXPECT_EQ(fitted.height, c.fittedHeight);
}

// With every choice off the fit is the original one, rounding included.
TEST_P(FitChoicesTest, NoChoiceIsTheOriginalFit) {
    // The row's choices and expected sizes are left out here. Both overloads get the same numbers
    // and must agree with each other, which also pins ConvertExtras's defaults to a plain fit.
    // Rows with a 0 limit, such as AnyWidthShrinks, pass that 0 as a real box side, and both calls
    // must still return true.
    const FitCase& c = GetParam();
    FittedSize original{};
    FittedSize plain{};
    ASSERT_TRUE(FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, &original));
    ASSERT_TRUE(FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, ConvertExtras{}, &plain));
    EXPECT_EQ(plain.width, original.width);
    EXPECT_EQ(plain.height, original.height);
}

// The initialisers follow the field order of Choices: anyWidth, anyHeight, shrinkOnly.
constexpr Choices kNone{};
constexpr Choices kAnyWidth{true, false, false};
constexpr Choices kAnyHeight{false, true, false};
constexpr Choices kShrink{false, false, true};
constexpr Choices kShrinkAnyWidth{true, false, true};
constexpr Choices kShrinkAnyHeight{false, true, true};
constexpr Choices kBothFree{true, true, false};

// The smaller of the two ratios decides: 1000x500 into 400x400 has 0.4 and 0.8, so it becomes
// 400x200. A free side drops its ratio: 200x100 with width 400 and any height doubles to 400x200
// although the height limit says 50. Shrink-only still acts when just one side is too long:
// 300x500 has a fitting width, but 400/500 = 0.8 gives 240x400. Row names become test names, so
// they must stay unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Fit, FitChoicesTest,
    ::testing::Values(
        FitCase{"WideIntoSquare", 1000, 500, 400, 400, kNone, 400, 200},
        FitCase{"TallIntoSquare", 500, 1000, 400, 400, kNone, 200, 400},
        FitCase{"SmallGrows", 200, 100, 400, 400, kNone, 400, 200},
        FitCase{"OneIntoNinetyThree", 1, 1, 93, 93, kNone, 92, 92},
        FitCase{"AnyHeightFitsWidthOnly", 500, 1000, 400, 400, kAnyHeight, 400, 800},
        FitCase{"AnyHeightGrows", 200, 100, 400, 50, kAnyHeight, 400, 200},
        FitCase{"AnyHeightOneIntoNinetyThree", 1, 1, 93, 0, kAnyHeight, 92, 92},
        FitCase{"AnyWidthFitsHeightOnly", 1000, 500, 400, 400, kAnyWidth, 800, 400},
        FitCase{"AnyWidthShrinks", 500, 1000, 0, 400, kAnyWidth, 200, 400},
        FitCase{"AnyWidthOneIntoNinetyThree", 1, 1, 0, 93, kAnyWidth, 92, 92},
        FitCase{"ShrinkOnlyKeepsSmall", 200, 100, 400, 400, kShrink, 200, 100},
        FitCase{"ShrinkOnlyKeepsExactBox", 400, 400, 400, 400, kShrink, 400, 400},
        FitCase{"ShrinkOnlyShrinksWide", 1000, 500, 400, 400, kShrink, 400, 200},
        FitCase{"ShrinkOnlyShrinksTallNarrow", 300, 500, 400, 400, kShrink, 240, 400},
        FitCase{"ShrinkOnlyAnyHeightKeeps", 300, 5000, 400, 1, kShrinkAnyHeight, 300, 5000},
        FitCase{"ShrinkOnlyAnyHeightShrinks", 800, 100, 400, 1, kShrinkAnyHeight, 400, 50},
        FitCase{"ShrinkOnlyAnyWidthKeeps", 5000, 300, 1, 400, kShrinkAnyWidth, 5000, 300},
        FitCase{"ShrinkOnlyAnyWidthShrinks", 100, 800, 1, 400, kShrinkAnyWidth, 50, 400},
        FitCase{"BothFreeKeeps", 123, 45, 400, 400, kBothFree, 123, 45}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// --fit=exact: the side that decides the scale is exactly its target, the
// other rounded to the nearest pixel, where the rounded-down fit gives the
// sizes in the last column.
struct ExactCase {
    // Holds two expected sizes for the same input, the exact fit first and the rounded-down fit
    // last, so that a row shows where the two rules part.
    const char* name;
    int32_t width, height, maxWidth, maxHeight;
    Choices choices;
    int32_t fittedWidth, fittedHeight;
    int32_t downWidth, downHeight;
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactFitTest : public ::testing::TestWithParam<ExactCase> {};

// Fits the same extras twice and changes nothing but exactFit in between, so a difference between
// the two results comes from that flag alone. Checking the rounded-down size first keeps the older
// rule pinned as well.
TEST_P(ExactFitTest, FitsTheDecidingSideExactly) {
    const ExactCase& c = GetParam();
    ConvertExtras extras = ExtrasOf(c.choices);
    FittedSize down{};
    ASSERT_TRUE(FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, extras, &down));
    EXPECT_EQ(down.width, c.downWidth);
    EXPECT_EQ(down.height, c.downHeight);
    extras.exactFit = true;
    FittedSize exact{};
    ASSERT_TRUE(FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, extras, &exact));
    EXPECT_EQ(exact.width, c.fittedWidth);
    EXPECT_EQ(exact.height, c.fittedHeight);
}

// SmallGrows shows both roundings: for 3x7 into 100x100 the height decides, and 3 * 100 / 7 =
// 42.86 becomes 43 in the exact fit and 42 in the other. HalfRoundsUp has 3 * 0.5 = 1.5, which
// goes to 2 or 1. In ThinSideKeepsOnePixel the short side comes to 0.01: the exact fit raises it
// to 1, while the rounded-down fit reports success with a height of 0.
INSTANTIATE_TEST_SUITE_P(
    Exact, ExactFitTest,
    ::testing::Values(
        // The rounded-down fit's pixel short: 1/(1/93) floors below 93.
        ExactCase{"OneIntoNinetyThree", 1, 1, 93, 93, kNone, 93, 93, 92, 92},
        ExactCase{"WidthDecides", 1000, 500, 400, 400, kNone, 400, 200, 400, 200},
        ExactCase{"HeightDecides", 500, 1000, 400, 400, kNone, 200, 400, 200, 400},
        // 3000 x 2000 into 1600 x 1600: 1066.67 rounds up where the floor drops it.
        ExactCase{"OtherSideRoundsUp", 2000, 3000, 1600, 1600, kNone, 1067, 1600, 1066, 1600},
        ExactCase{"OtherSideRoundsDown", 3000, 1999, 1600, 1600, kNone, 1600, 1066, 1600, 1066},
        ExactCase{"HalfRoundsUp", 4, 3, 2, 2, kNone, 2, 2, 2, 1},
        ExactCase{"SameAspectFillsTheBox", 640, 480, 320, 240, kNone, 320, 240, 320, 240},
        ExactCase{"SmallGrows", 3, 7, 100, 100, kNone, 43, 100, 42, 100},
        ExactCase{"ThinSideKeepsOnePixel", 10000, 1, 100, 100, kNone, 100, 1, 100, 0},
        ExactCase{"AnyHeightFitsWidth", 3, 7, 100, 1, kAnyHeight, 100, 233, 100, 233},
        ExactCase{"AnyHeightOneIntoNinetyThree", 1, 1, 93, 0, kAnyHeight, 93, 93, 92, 92},
        ExactCase{"AnyWidthOneIntoNinetyThree", 1, 1, 0, 93, kAnyWidth, 93, 93, 92, 92},
        ExactCase{"ShrinkOnlyKeepsSmall", 200, 100, 400, 400, kShrink, 200, 100, 200, 100},
        ExactCase{"ShrinkOnlyShrinks", 2000, 3000, 1600, 1600, kShrink, 1067, 1600, 1066, 1600},
        ExactCase{"BothFreeKeeps", 123, 45, 400, 400, kBothFree, 123, 45, 123, 45}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// A side beyond 32 bits is refused as the rounded-down fit refuses it.
TEST(ExactFitLimitTest, RefusesASideBeyondThirtyTwoBits) {
    // With the height free, the width alone sets the scale, here 100000 for a source one pixel
    // wide. A height of 100000 would grow to 10,000,000,000, past the int32_t maximum of
    // 2,147,483,647, while 20000 grows to 2,000,000,000 and still fits. The limit of 1 for the
    // height plays no part.
    ConvertExtras extras;
    extras.anyHeight = true;
    extras.exactFit = true;
    FittedSize fitted{};
    EXPECT_FALSE(FitToSize(1, 100000, 100000, 1, extras, &fitted));
    EXPECT_TRUE(FitToSize(1, 20000, 100000, 1, extras, &fitted));
    EXPECT_EQ(fitted.height, 2000000000);
}

// A COLORREF is built from red, green and blue in that order, but the pixels read back are blue
// first, so the same red appears as {0, 0, 255}.
constexpr COLORREF kRed = RGB(255, 0, 0);
const Pixel kRedPixel{0, 0, 255};
const Pixel kSourcePixel{200, 90, 40};  // WriteSolidBmp's default, blue first

// Shared by the tests that convert real files: sources go into src, results are read from out, and
// the outcome is read from host's counters after Run. The scoped member takes host's address, so
// host must be declared before it; members are destroyed in reverse order, which lets host outlive
// it.
class FitRunTest : public ::testing::Test {
protected:
    std::string S(const std::string& name) const { return dir.File("src/" + name); }
    std::string R(const std::string& name) const { return dir.File("out/" + name); }
    void Run(const ConvertSettings& settings) {
        RunOnce(dir.File("src"), dir.File("out"), settings);
    }

    TempDir dir;
    RecordingHost host;
    ScopedHost scoped{&host};
};

// Settings for a resizing run that writes BMP. The fill colour is set even when fill is false, so
// a test without fill would show red if the colour were used regardless.
ConvertSettings Sized(int32_t width, int32_t height, bool fill, Choices choices) {
    ConvertSettings settings = TypeSettings("bmp");
    settings.resize = true;
    settings.width = width;
    settings.height = height;
    settings.options.fillFreeArea = fill;
    settings.fillColor = kRed;
    settings.extras = ExtrasOf(choices);
    return settings;
}

// Separates the canvas, which is the size of the result file, from the rectangle the picture takes
// up inside it. The two differ only where free area is left to fill.
struct CanvasCase {
    const char* name;
    int32_t width, height, maxWidth, maxHeight;
    Choices choices;
    int32_t canvasWidth, canvasHeight;
    int32_t x, y, pictureWidth, pictureHeight;  // where the picture lies, y from the top
};

class CanvasTest : public FitRunTest, public ::testing::WithParamInterface<CanvasCase> {};

// The picture lies exactly in its rectangle and the fill colour everywhere
// else, whichever filter draws it.
TEST_P(CanvasTest, PlacesThePictureOnTheCanvas) {
    const CanvasCase& c = GetParam();
    WriteSolidBmp(S("a.bmp"), c.width, c.height);
    // The source is one solid colour, so scaling it with either filter should leave that colour
    // unchanged. A blended pixel at the rectangle's border would mean that fill colour had leaked
    // into the picture, or the other way round.
    for (const bool smooth : {false, true}) {
        ConvertSettings settings = Sized(c.maxWidth, c.maxHeight, true, c.choices);
        settings.extras.smoothFilter = smooth;
        Run(settings);
        // The condition guards the index: without a recorded reason, errorReasons[0] would read
        // past the end of an empty list.
        ASSERT_EQ(host.failed, 0) << (host.errorReasons.empty() ? "" : host.errorReasons[0]);
        CRasterImage result;
        LoadBmp(R("a.bmp"), &result);
        // The sizes are asserted before the loops, because the loops run over the expected canvas
        // and would otherwise ask for pixels outside a smaller result.
        ASSERT_EQ(result.m_header.biWidth, c.canvasWidth);
        ASSERT_EQ(result.m_header.biHeight, c.canvasHeight);
        for (int32_t y = 0; y < c.canvasHeight; ++y) {
            for (int32_t x = 0; x < c.canvasWidth; ++x) {
                // The rectangle is half-open. With x = 10 and a width of 20, columns 10 to 29
                // belong to the picture and column 30 is fill again.
                const bool inPicture =
                    x >= c.x && x < c.x + c.pictureWidth && y >= c.y && y < c.y + c.pictureHeight;
                ASSERT_EQ(PixelAt(result, x, y), inPicture ? kSourcePixel : kRedPixel)
                    << "smooth " << smooth << " at " << x << "," << y;
            }
        }
    }
}

// Free area is split evenly: a 20x10 picture kept small on 40x40 lies at (40 - 20) / 2 = 10 and
// (40 - 10) / 2 = 15. A free side gives the canvas the picture's own length instead of the limit,
// so with any height the 5 is ignored and no fill appears above or below. The fixed side can still
// leave some, as in ShrinkOnlyAnyHeight, where 10 columns stay red on each side.
INSTANTIATE_TEST_SUITE_P(
    Fill, CanvasTest,
    ::testing::Values(
        CanvasCase{"OriginalFit", 100, 50, 40, 40, kNone, 40, 40, 0, 10, 40, 20},
        CanvasCase{"ShrinkOnlyCentresSmall", 20, 10, 40, 40, kShrink, 40, 40, 10, 15, 20, 10},
        CanvasCase{"ShrinkOnlyShrinksLarge", 100, 50, 40, 40, kShrink, 40, 40, 0, 10, 40, 20},
        CanvasCase{"AnyHeightCanvasTakesHeight", 20, 10, 40, 5, kAnyHeight, 40, 20, 0, 0, 40, 20},
        CanvasCase{"AnyWidthCanvasTakesWidth", 20, 10, 5, 40, kAnyWidth, 80, 40, 0, 0, 80, 40},
        CanvasCase{"ShrinkOnlyAnyHeight", 20, 10, 40, 5, kShrinkAnyHeight, 40, 10, 10, 0, 20, 10},
        CanvasCase{"ShrinkOnlyAnyWidth", 20, 10, 5, 40, kShrinkAnyWidth, 20, 40, 0, 15, 20, 10}),
    [](const ::testing::TestParamInfo<CanvasCase>& info) { return std::string(info.param.name); });

// With fill off, the 40x40 box is only a limit and not the result's size: 20x10 stays as it is,
// and 100x50 shrinks by 0.4 to 40x20 without padding.
TEST_F(FitRunTest, WithoutFillTheResultIsThePicture) {
    WriteSolidBmp(S("small.bmp"), 20, 10);
    WriteSolidBmp(S("large.bmp"), 100, 50);
    Run(Sized(40, 40, false, kShrink));
    CRasterImage small;
    CRasterImage large;
    LoadBmp(R("small.bmp"), &small);
    LoadBmp(R("large.bmp"), &large);
    EXPECT_EQ(small.m_header.biWidth, 20);
    EXPECT_EQ(small.m_header.biHeight, 10);
    EXPECT_EQ(large.m_header.biWidth, 40);
    EXPECT_EQ(large.m_header.biHeight, 20);
}

// A 2x1 RGBA PNG: a fully transparent pixel, then an opaque green one.
void WriteAlphaPng(const std::string& path) {
    PngFile file;
    file.width = 2;
    file.height = 1;
    file.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // The transparent pixel has red stored under its zero alpha. Red is expected in none of the
    // alpha.png rows, so a codec that dropped the alpha and kept the stored colour would be
    // noticed.
    file.rows = {{255, 0, 0, 0, 0, 255, 0, 255}};
    file.Write(path);
}

// A 2x1 palette PNG whose entry 0 (red) is transparent, entry 1 (green) not.
void WritePalettePngWithTrns(const std::string& path) {
    PngFile file;
    file.width = 2;
    file.height = 1;
    file.colorType = PNG_COLOR_TYPE_PALETTE;
    file.palette = {{255, 0, 0}, {0, 255, 0}};
    // One alpha value for two palette entries is enough: PNG treats entries beyond the end of the
    // transparency list as opaque, so green needs none.
    file.paletteAlpha = {0};
    file.rows = {{0, 1}};
    file.Write(path);
}

// A 2x1 GIF: index 0 (red) transparent, index 1 (green) opaque.
void WriteTransparentGif(const std::string& path) {
    // The builder is a temporary that lives until the end of the full expression, so its bytes
    // remain valid for the whole WriteBytes call.
    WriteBytes(path, GifBytes()
                         .Header(2, 1, {Rgb{255, 0, 0}, Rgb{0, 255, 0}})
                         .ControlExtension(1, 0, 0)
                         .Image(2, 1, 2, RootCodes(2, {0, 1}))
                         .Trailer()
                         .bytes());
}

// Blue, green, red at (x, y) from the top; palette images through their palette.
Pixel ColourAt(const CRasterImage& image, int32_t x, int32_t y) {
    // Only 8-bit results are looked up through the palette; other depths are left to PixelAt.
    if (image.m_header.biBitCount != 8) {
        return PixelAt(image, x, y);
    }
    // Rows are stored bottom-up, so the top row is the last one in memory: with a height of 3, y =
    // 0 reads stored row 2. The int64_t makes the product with rowBytes 64-bit before x is added.
    const uint8_t index =
        image.m_info.pBits[int64_t{image.m_header.biHeight - 1 - y} * image.m_info.rowBytes + x];
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a Pixel.
    EXPECT_TRUE(image.GetPaletteColor(index, &red, &green, &blue));
    return Pixel{blue, green, red};
}

const Pixel kGreenPixel{0, 255, 0};
const Pixel kWhitePixel{255, 255, 255};
const Pixel kCodecBlue{255, 127, 31};  // the PNG codec's own background, blue first

// The file name also picks which writer creates the source. The fill flag counts only together
// with resize, as a run without resize never passes through Sized.
struct BackgroundCase {
    const char* name;
    const char* file;
    bool resize;
    bool fill;
    bool hasBackground;
    Pixel transparent;  // what the transparent pixel becomes
};

class BackgroundTest : public FitRunTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundTest, TransparentPixelTakesTheBackground) {
    const BackgroundCase& c = GetParam();
    const std::string name = c.file;
    std::filesystem::create_directories(dir.File("src"));
    // Any name other than the two PNG ones gets GIF content, so a new kind of source needs its own
    // branch here.
    if (name == "alpha.png") {
        WriteAlphaPng(S(name));
    } else if (name == "trns.png") {
        WritePalettePngWithTrns(S(name));
    } else {
        WriteTransparentGif(S(name));
    }
    // Into 2x1: the resize keeps every pixel where it was.
    ConvertSettings settings = c.resize ? Sized(2, 1, c.fill, kNone) : TypeSettings("bmp");
    // The white background is stored in every row and only hasBackground varies. Rows with the
    // flag off expect another colour, which shows that the flag decides and not the stored value.
    settings.extras.hasBackground = c.hasBackground;
    settings.extras.background = RGB(255, 255, 255);
    Run(settings);
    ASSERT_EQ(host.succeeded, 1);
    CRasterImage result;
    // The result's name is the source's up to the first dot, so t.gif is read back as t.bmp. File
    // names in the table should therefore have a single dot.
    LoadBmp(R(name.substr(0, name.find('.')) + ".bmp"), &result);
    EXPECT_EQ(ColourAt(result, 0, 0), c.transparent);
    // The opaque neighbour must stay green in every row, so a background painted over the whole
    // picture fails too.
    EXPECT_EQ(ColourAt(result, 1, 0), kGreenPixel);
}

const Pixel kBlackPixel{0, 0, 0};
const Pixel kRedInPalette{0, 0, 255};

// PngAlphaFillAlone keeps the fill colour apart from the background: fill is on with red, yet the
// transparent pixel takes the codec's colour. For the palette PNG, transparency counts only once a
// background is given; before that, entry 0 shows its own red. The GIF takes the white background
// only when it is resized as well.
INSTANTIATE_TEST_SUITE_P(
    Transparency, BackgroundTest,
    ::testing::Values(
        BackgroundCase{"PngAlphaCodecColour", "alpha.png", false, false, false, kCodecBlue},
        BackgroundCase{"PngAlphaBackground", "alpha.png", false, false, true, kWhitePixel},
        BackgroundCase{"PngAlphaFillAlone", "alpha.png", true, true, false, kCodecBlue},
        BackgroundCase{"PngAlphaFillAndBackground", "alpha.png", true, true, true, kWhitePixel},
        BackgroundCase{"PaletteTrnsIgnored", "trns.png", false, false, false, kRedInPalette},
        BackgroundCase{"PaletteTrnsBackground", "trns.png", false, false, true, kWhitePixel},
        // An 8-bit result keeps the GIF's own transparent colour.
        BackgroundCase{"GifPaletteResult", "t.gif", false, false, true, kBlackPixel},
        BackgroundCase{"GifResizedNoBackground", "t.gif", true, false, false, kBlackPixel},
        BackgroundCase{"GifResizedBackground", "t.gif", true, false, true, kWhitePixel}),
    [](const ::testing::TestParamInfo<BackgroundCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
