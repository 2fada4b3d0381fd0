/*
 * Writes TIFF test files through libtiff. For each page WriteTiff sets the tags, writes the tiles
 * or scanlines and then finishes the directory; the order matters because libtiff sizes the data
 * from the tags. Optional tags are written only when the page's field asks for them, so a plain
 * page stays plain. A refusal stops WriteTiff through an ASSERT, but not the test that called it.
 */
#include "tests/support/tiff_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (const TiffPage& page : pages) {
        // TIFFSetField is variadic, so each argument must have the type libtiff reads for that
        // tag.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, int{page.samples});
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, int{page.bits});
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, int{page.photometric});
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, int{page.compression});
        if (page.sampleFormat != SAMPLEFORMAT_UINT) {
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, int{page.sampleFormat});
        }
        if (page.extraSamples != 0) {
            const std::vector<uint16_t> kinds(page.extraSamples, EXTRASAMPLE_UNASSALPHA);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, int{page.extraSamples}, kinds.data());
        }
        if (page.ycbcr) {
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
        }
        if (page.orientation != 0) {
            TIFFSetField(tif, TIFFTAG_ORIENTATION, int{page.orientation});
        }
        if (!page.iccProfile.empty()) {
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(page.iccProfile.size()),
                         page.iccProfile.data());
        }
        if (!page.colorMap.empty()) {
            const size_t n = page.colorMap.size() / 3;
            // One vector serves as three arrays: at 8 bits it holds 768 values and n is 256. Each
            // array needs one entry per possible sample value.
            TIFFSetField(tif, TIFFTAG_COLORMAP, page.colorMap.data(), page.colorMap.data() + n,
                         page.colorMap.data() + 2 * n);
        }
        if (page.tileSide != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tileSide);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tileSide);
            std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                // Wraps at 256, so tile 7 is filled with 3. A tiled page does not use page.data.
                std::fill(tile.begin(), tile.end(), uint8_t(t * 37));
                ASSERT_NE(TIFFWriteEncodedTile(tif, t, tile.data(), tmsize_t(tile.size())), -1);
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         page.rowsPerStrip != 0 ? page.rowsPerStrip : page.height);
            std::vector<uint8_t> data = page.data;
            // Short or empty data is filled up with zeros, so a test may give only the rows it
            // cares about.
            data.resize(size_t{page.RowBytes()} * page.height);
            for (uint32_t y = 0; y < page.height; ++y) {
                ASSERT_NE(TIFFWriteScanline(tif, data.data() + y * page.RowBytes(), y, 0), -1);
            }
        }
        // Ends this page and starts the next with fresh tags, so nothing carries over.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

}  // namespace testing_support
