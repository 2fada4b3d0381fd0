#include "image/sharpen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "platform/checked_size.h"

namespace {

constexpr int32_t kTaps = 2 * kSharpenRadius + 1;

// The Gaussian's taps, summing to 1 over the cut kernel.
std::array<float, kTaps> GaussianTaps() {
    std::array<double, kTaps> exact{};
    double sum = 0;
    for (int32_t tap = 0; tap < kTaps; ++tap) {
        const double offset = tap - kSharpenRadius;
        exact[size_t(tap)] = std::exp(-offset * offset / (2 * kSharpenSigma * kSharpenSigma));
        sum += exact[size_t(tap)];
    }
    std::array<float, kTaps> taps{};
    for (size_t tap = 0; tap < taps.size(); ++tap) {
        taps[tap] = float(exact[tap] / sum);
    }
    return taps;
}

uint8_t Clamped(float value) {
    // Rounded in integers, where clamping takes no branch.
    return uint8_t(std::clamp(int32_t(value + 0.5F), 0, 255));
}

// The buffers of one sharpening with `Channels` floats a pixel: blue,
// green, red, and with alpha the colours premultiplied by it, then the alpha.
template <int32_t Channels>
class CUnsharpMask {
public:
    CUnsharpMask(int32_t width, int32_t height, float amount)
        : m_width(width), m_height(height), m_amount(amount), m_taps(GaussianTaps()) {
        uint64_t rowFloats = 0;
        uint64_t ringFloats = 0;
        uint64_t lineFloats = 0;
        if (!CheckedMul(uint64_t(width), Channels, &rowFloats) ||
            !CheckedMul(rowFloats, kTaps, &ringFloats) ||
            !CheckedMul(uint64_t(width) + 2 * kSharpenRadius, Channels, &lineFloats) ||
            ringFloats > SIZE_MAX / sizeof(float)) {
            throw std::bad_alloc();
        }
        m_rowFloats = size_t(rowFloats);
        m_ring.resize(size_t(ringFloats));
        m_line.resize(size_t(lineFloats));
        m_blurred.resize(m_rowFloats);
    }

    void Sharpen(uint8_t* bits, int64_t rowBytes, const uint8_t* alpha, int64_t alphaStride) {
        int32_t across = 0;  // the next row to blur across
        for (int32_t y = 0; y < m_height; ++y) {
            // Rows ahead are blurred across before their pixels are written;
            // rows behind were blurred before theirs were.
            for (const int32_t last = std::min(y + kSharpenRadius, m_height - 1); across <= last;
                 ++across) {
                BlurAcross(bits + across * rowBytes,
                           alpha != nullptr ? alpha + across * alphaStride : nullptr, Slot(across));
            }
            BlurDown(y);
            WriteRow(bits + y * rowBytes, alpha != nullptr ? alpha + y * alphaStride : nullptr);
        }
    }

private:
    // Each row blurred across keeps the slot of its number modulo kTaps.
    float* Slot(int32_t row) { return m_ring.data() + size_t(row % kTaps) * m_rowFloats; }

    void BlurAcross(const uint8_t* row, const uint8_t* alphaRow, float* out) {
        // The row with its edge pixels repeated kSharpenRadius times.
        for (int32_t x = -kSharpenRadius; x < m_width + kSharpenRadius; ++x) {
            const int32_t from = std::clamp(x, 0, m_width - 1);
            float* to = m_line.data() + size_t(x + kSharpenRadius) * Channels;
            float opacity = 1.0F;
            if constexpr (Channels == 4) {
                opacity = alphaRow[from];
                to[3] = opacity;
            }
            for (int32_t channel = 0; channel < 3; ++channel) {
                to[channel] = opacity * row[int64_t{from} * 3 + channel];
            }
        }
        std::array<const float*, kTaps> taps{};
        for (size_t tap = 0; tap < taps.size(); ++tap) {
            taps[tap] = m_line.data() + tap * Channels;
        }
        Convolve(taps, out);
    }

    void BlurDown(int32_t y) {
        std::array<const float*, kTaps> rows{};
        for (int32_t tap = 0; tap < kTaps; ++tap) {
            rows[size_t(tap)] = Slot(std::clamp(y + tap - kSharpenRadius, 0, m_height - 1));
        }
        Convolve(rows, m_blurred.data());
    }

    // out[i] = the taps' weighted sum of from[tap][i] over a row's floats,
    // the kernel's pairs of equal taps added first.
    void Convolve(const std::array<const float*, kTaps>& from, float* out) const {
        static_assert(kSharpenRadius == 3, "the sum below takes three pairs and the centre");
        const auto [f0, f1, f2, f3, f4, f5, f6] = from;
        const float w0 = m_taps[0];
        const float w1 = m_taps[1];
        const float w2 = m_taps[2];
        const float w3 = m_taps[3];
        for (size_t i = 0; i < m_rowFloats; ++i) {
            out[i] =
                w0 * (f0[i] + f6[i]) + w1 * (f1[i] + f5[i]) + w2 * (f2[i] + f4[i]) + w3 * f3[i];
        }
    }

    void WriteRow(uint8_t* pixel, const uint8_t* opacity) const {
        for (int32_t x = 0; x < m_width; ++x, pixel += 3) {
            const float* blurred = m_blurred.data() + size_t(x) * Channels;
            float scale = 1.0F;
            if constexpr (Channels == 4) {
                // A transparent pixel's colour shows nowhere; it stays. Any
                // other pixel lends itself weight, so the sum is above 0.
                if (opacity[x] == 0) {
                    continue;
                }
                scale = 1.0F / blurred[3];
            }
            for (int32_t channel = 0; channel < 3; ++channel) {
                const float value = pixel[channel];
                pixel[channel] = Clamped(value + m_amount * (value - blurred[channel] * scale));
            }
        }
    }

    int32_t m_width;
    int32_t m_height;
    float m_amount;
    std::array<float, kTaps> m_taps;
    size_t m_rowFloats = 0;
    std::vector<float> m_ring;     // kTaps rows blurred across
    std::vector<float> m_line;     // a row as floats, its edges repeated
    std::vector<float> m_blurred;  // the row being written, blurred both ways
};

}  // namespace

void SharpenPixels(uint8_t* bits, int64_t rowBytes, int32_t width, int32_t height,
                   int32_t amountPercent, const uint8_t* alpha, int64_t alphaStride) {
    if (amountPercent < 1 || width < 1 || height < 1) {
        return;
    }
    const float amount = float(amountPercent) / 100.0F;
    if (alpha != nullptr) {
        CUnsharpMask<4>(width, height, amount).Sharpen(bits, rowBytes, alpha, alphaStride);
    } else {
        CUnsharpMask<3>(width, height, amount).Sharpen(bits, rowBytes, nullptr, 0);
    }
}

bool SharpenImage(CRasterImage& image, int32_t amountPercent) {
    const BITMAPINFOHEADER& header = image.m_header;
    if (!image.IsValid() || header.biBitCount != 24 || header.biWidth < 1 || header.biHeight < 1 ||
        !image.AlphaFits()) {
        return false;
    }
    SharpenPixels(image.m_info.pBits, image.m_info.rowBytes, header.biWidth, header.biHeight,
                  amountPercent, image.HasAlpha() ? image.m_alpha.data() : nullptr, header.biWidth);
    return true;
}
