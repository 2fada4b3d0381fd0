#include "image/raster_image.h"

CRasterImage::CRasterImage(HBITMAP) {
    InitFields();
}

bool CRasterImage::Draw(HDC, int32_t, int32_t, int32_t, int32_t) {
    return false;
}
