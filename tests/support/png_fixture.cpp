/*
 * Writes test PNGs through libpng and reads PNGs back through it as 8-bit RGBA. PngFile::Write
 * sets the header chunks from the struct's fields and then writes the rows the caller has filled
 * in. ReadPng owns the FILE and the libpng structs and leaves the decoding to ReadPngRows, which
 * holds the error jump. Both keep libpng's order: create the structs, bind the file, header, rows,
 * end, destroy.
 */
#include "tests/support/png_fixture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

namespace testing_support {

void PngFile::Write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from Write alone, which is why Write returns void; the calling test
    // runs on.
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (!paletteAlpha.empty() || transparent) {
        // A palette file passes its alpha array, a grey or RGB file its single colour; the unused
        // argument is null.
        png_set_tRNS(png, info, paletteAlpha.empty() ? nullptr : paletteAlpha.data(),
                     int(paletteAlpha.size()), transparent ? &*transparent : nullptr);
    }
    for (const std::string& chunk : colourChunks) {
        if (chunk == "gAMA") {
            png_set_gAMA_fixed(png, info, 45455);
        } else if (chunk == "sRGB") {
            png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        } else if (chunk == "cHRM") {
            png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        }
    }
    // Writes the chunks set so far, so palette, tRNS and colour chunks must be set before it.
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const auto& row : rows) {
        pointers.push_back(const_cast<png_bytep>(row.data()));
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

namespace {

// Kept apart from the caller: libpng's error jump crosses no C++ frame.
bool ReadPngRows(png_structp png, png_infop info, FILE* file, PngPicture* picture) {
    // An error in a later libpng call lands here with a non-zero value; picture keeps what was
    // filled in by then.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Taken before the transforms below, so they describe the file and not its expanded form.
    picture->colorType = png_get_color_type(png, info);
    picture->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    picture->width = int32_t(png_get_image_width(png, info));
    picture->height = int32_t(png_get_image_height(png, info));
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    // Adds opaque alpha only where the expanded pixels have none, so each pixel fills the four
    // bytes of an Rgba.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    picture->pixels.resize(size_t(picture->width) * size_t(picture->height));
    for (int32_t y = 0; y < picture->height; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(&picture->pixels[size_t(y) * picture->width]),
                     nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

PngPicture ReadPng(const std::string& path) {
    PngPicture picture;
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    // EXPECT_NE does not return, so a null file has to be stopped here.
    if (file == nullptr) {
        return picture;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    EXPECT_TRUE(ReadPngRows(png, info, file, &picture)) << path;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

}  // namespace testing_support
