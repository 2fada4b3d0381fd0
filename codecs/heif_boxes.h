// The canvases of the derived images in a HEIF or AVIF file. libheif lays
// out a grid of tiles or an overlay at the size the item's own data states,
// which the size the file advertises does not bound, so a reader checks its
// limits against these before it asks for a decode. Only the boxes that lead
// to that data are read (meta: iinf, iloc, idat), each as hostile input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct HeifCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Appends the canvas of every grid and overlay item of the file. False when
// such an item's data cannot be found or does not hold a canvas; a file
// without a readable meta box has no derived items to report.
bool ReadDerivedCanvases(const uint8_t* data, size_t size, std::vector<HeifCanvas>* canvases);
