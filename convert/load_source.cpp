#include "convert/load_source.h"

#include <algorithm>
#include <optional>

#include "convert/name_pattern.h"
#include "convert/result_name.h"
#include "image/format_table.h"

namespace {

// The smooth filter keeps at least this many source pixels per result pixel
// when the JPEG decoder shrinks, so the filter, not the decoder's block
// scaling, shapes the result.
constexpr int64_t kShrinkMargin = 2;

// The size a decoder is asked to deliver a width x height picture at: with
// the smooth filter the smallest it may shrink to, otherwise the fitted size
// it may pick.
DecodeSize WantedSize(const ConvertSettings& settings, int32_t width, int32_t height,
                      uint16_t orientation) {
    DecodeSize wanted{};
    FittedSize fitted{};
    if (!FitToSize(width, height, settings.width, settings.height, settings.extras, &fitted)) {
        return wanted;
    }
    if (settings.extras.smoothFilter) {
        if (fitted.width >= 1 && fitted.height >= 1) {
            // Both below 2^31, so the products fit in 64 bits.
            wanted.minWidth = int32_t(std::min<int64_t>(fitted.width * kShrinkMargin, width));
            wanted.minHeight = int32_t(std::min<int64_t>(fitted.height * kShrinkMargin, height));
        }
        return wanted;
    }
    // The fit draws the picture with the nearest-pixel stretch, so a decoder
    // may make that stretch itself when it only shrinks, and no full-size
    // picture is held. Not for a picture the fit turns first: a mirror would
    // take other pixels.
    const bool turned = settings.extras.autoOrient && orientation >= 2 && orientation <= 8;
    if (!turned) {
        wanted.pickWidth = fitted.width;
        wanted.pickHeight = fitted.height;
    }
    return wanted;
}

}  // namespace

bool LoadSource(const ConvertJob& job, const RunOptions& run, CRasterImage* image,
                FittedSize* sourceSize, int32_t threads) {
    const ConvertSettings& settings = *job.settings;
    LoadOptions options;
    options.maxPixels = run.maxPixels;
    options.maxMemory = run.maxMemory;
    options.wantOrientation = settings.extras.autoOrient;
    // The profile and the EXIF date are read for the colours and names that need them too.
    options.wantMetadata = settings.extras.keepMetadata || settings.extras.toSrgb ||
                           NamesDate(settings.extras.namePattern);
    // A GIF keeps its transparent colour in its palette unless the result is
    // 24-bit anyway: a resize, or a format without palettes.
    const FormatInfo& output = GetFormatInfo(OutputFormat(job));
    const bool gifTo24 = settings.resize || output.depth == ResultDepth::k24BitOnly;
    if (settings.extras.hasBackground && (job.format != FORMAT_GIF || gifTo24)) {
        options.hasBackground = true;
        options.background = settings.extras.background;
    }
    // Alpha is kept only for results whose format holds it; every other
    // result composites it exactly as without the option.
    options.keepAlpha = settings.extras.keepAlpha && output.keepsAlpha;
    options.allFormats = settings.extras.allFormats;
    options.cmykToSrgb = settings.extras.toSrgb;
    options.decodeThreads = threads;
    std::optional<FittedSize> asked;
    if (settings.resize) {
        options.pickSize = [&settings, &asked](int32_t width, int32_t height,
                                               uint16_t orientation) {
            asked = FittedSize{width, height};
            return WantedSize(settings, width, height, orientation);
        };
    }
    const bool loaded = image->Load(job.sourceFile.c_str(), job.format, options);
    *sourceSize = asked.value_or(FittedSize{image->m_header.biWidth, image->m_header.biHeight});
    return loaded;
}
