/*
 * Runs libjpeg from memory to memory, one scanline per call, with tightly packed rows of width
 * times components bytes. Both directions use the library's standard error handler, which ends the
 * process on a fatal error instead of returning.
 */
#include "tests/support/jpeg_fixture.h"

#include <cstdlib>

namespace testing_support {

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, int width, int height,
                                int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                                bool adobe, int quality, const std::vector<uint8_t>& profile) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    // The defaults depend on the input colour space, so that is set first. Choosing the stored
    // space then resets the Adobe flag, which is why the flag is assigned after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    cinfo.write_Adobe_marker = adobe;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!profile.empty()) {
        // The profile's markers have to come after the start of compression and before the first
        // scanline.
        jpeg_write_icc_profile(&cinfo, profile.data(), unsigned(profile.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(&samples[size_t(cinfo.next_scanline) * width * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The output pointer and size are final only once compression has finished, because the
    // library may move to a larger buffer as it writes. The buffer comes from malloc and is freed
    // here after the copy.
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

Decoded DecodeJpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    Decoded d;
    // The output dimensions and component count are read after decompression has started, when the
    // library has settled them.
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.components = cinfo.output_components;
    d.samples.resize(size_t(d.width) * d.height * d.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &d.samples[size_t(cinfo.output_scanline) * d.width * d.components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

}  // namespace testing_support
