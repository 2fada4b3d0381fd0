// Drawing surfaces: memory device contexts, 24-bit DIB sections, stretching
// and bitmap read-back. Handles are pointers to our own structures; a null
// handle is never valid.
#pragma once

struct DeviceContext;
struct Bitmap;

using HDC = DeviceContext*;
using HBITMAP = Bitmap*;
