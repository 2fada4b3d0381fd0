/*
 * Both conversions here open a profile from memory with lcms2, check its colour space and build an
 * 8-bit transform to a freshly made sRGB profile. ConvertToSrgb uses its transform at once,
 * rewriting the palette or the pixel rows of the image itself. The CMYK side hands its transform
 * out as a handle: the caller opens it, converts row by row, then closes it. Smart pointers free
 * the lcms2 objects on each early return.
 */
#include "image/color_convert.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// The RGB-to-sRGB transform for the profile's bytes in the block's channel
// order (blue first); null, with the warning, when there is none.
TransformPtr SrgbTransform(const std::vector<uint8_t>& bytes, std::vector<std::string>* warnings) {
    const ProfilePtr source(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    if (!source) {
        warnings->emplace_back("colours not converted to sRGB: the ICC profile cannot be read");
        return nullptr;
    }
    if (cmsGetColorSpace(source.get()) != cmsSigRgbData) {
        warnings->emplace_back(
            "colours not converted to sRGB: the ICC profile is not for RGB images");
        return nullptr;
    }
    const ProfilePtr srgb(cmsCreate_sRGBProfile());
    TransformPtr transform;
    if (srgb) {
        // lcms2 needs the profiles only while it builds a transform, so both may close on return
        // while the transform lives on.
        transform.reset(cmsCreateTransform(source.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8,
                                           INTENT_PERCEPTUAL, 0));
    }
    if (!transform) {
        warnings->emplace_back("colours not converted to sRGB: no conversion from the ICC profile");
    }
    return transform;
}

}  // namespace

bool ConvertToSrgb(CRasterImage& image, std::vector<std::string>* warnings, std::string* reason) {
    if (image.m_iccProfile.empty() || !image.IsValid()) {
        return true;
    }
    const TransformPtr transform = SrgbTransform(image.m_iccProfile, warnings);
    // Dropped before the transform is tested, so a profile that gave only a warning goes too.
    image.m_iccProfile.clear();
    if (!transform) {
        return true;
    }
    // Each branch allocates its buffer before it changes a colour, so a false return leaves the
    // colours as they were, with the profile already gone.
    try {
        if (RGBQUAD* palette = image.GetPalette()) {
            const uint32_t count = image.m_header.biClrUsed;  // at most 256
            std::vector<uint8_t> colors(size_t{count} * 3);
            for (uint32_t i = 0; i < count; ++i) {
                // An RGBQUAD starts with blue, green, red, as TYPE_BGR_8 expects; the fourth byte
                // stays out. Entry 2 goes to bytes 6 to 8.
                std::memcpy(&colors[size_t{i} * 3], &palette[i], 3);
            }
            cmsDoTransform(transform.get(), colors.data(), colors.data(), count);
            for (uint32_t i = 0; i < count; ++i) {
                std::memcpy(&palette[i], &colors[size_t{i} * 3], 3);
            }
            return true;
        }
        // One row at a time through a copy: lcms2 does not promise in-place work.
        const int32_t width = image.m_header.biWidth;
        std::vector<uint8_t> row(size_t(width) * 3);
        uint8_t* bits = image.GetBits();
        for (int32_t y = 0; y < image.m_header.biHeight; ++y) {
            // Rows are rowBytes apart, but only width * 3 bytes are converted, so padding keeps
            // its value. The 64-bit y keeps the offset from overflowing in a large block.
            uint8_t* line = bits + int64_t{y} * image.m_info.rowBytes;
            std::memcpy(row.data(), line, row.size());
            cmsDoTransform(transform.get(), row.data(), line, cmsUInt32Number(width));
        }
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
        return false;
    }
    return true;
}

struct CmykToSrgb {
    TransformPtr transform;
};

CmykToSrgb* OpenCmykToSrgb(const std::vector<uint8_t>& profile, bool inverted) {
    const ProfilePtr source(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())));
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData) {
        return nullptr;
    }
    const ProfilePtr srgb(cmsCreate_sRGBProfile());
    if (!srgb) {
        return nullptr;
    }
    std::unique_ptr<CmykToSrgb> conversion(new (std::nothrow) CmykToSrgb);
    if (conversion) {
        // The reversed type reads 255 as no ink, the plain one reads 0 so.
        conversion->transform.reset(
            cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                               TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    }
    // Ownership passes to the caller only with a working transform; otherwise the handle is freed
    // here.
    return conversion && conversion->transform ? conversion.release() : nullptr;
}

void ConvertCmykRow(const CmykToSrgb* conversion, const uint8_t* cmyk, uint8_t* bgr,
                    uint32_t width) {
    // Reads width * 4 bytes and writes width * 3; the handle must not be null.
    cmsDoTransform(conversion->transform.get(), cmyk, bgr, width);
}

void CloseCmykToSrgb(CmykToSrgb* conversion) {
    delete conversion;
}
