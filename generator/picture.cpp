/*
 * Draws the Mandelbrot picture as text in two independent ways, one letter per escaped point and a
 * space for the rest. The model path scales the plane to integers once, then iterates each point
 * with values wrapped to a fixed width. The exact path iterates in double, and its escape count
 * feeds both a picture and a total of the iterations spent.
 */
#include "picture.h"

#include <cmath>

namespace {

// Keeps the low `width` bits of v as a two's complement number.
int64_t wrap(const int64_t v, const int width) {
    const uint64_t mask = (uint64_t{1} << width) - 1;
    const uint64_t low = static_cast<uint64_t>(v) & mask;
    const uint64_t sign = uint64_t{1} << (width - 1);
    // Flipping the sign bit and subtracting its weight extends the sign: for width 4 and v = 9,
    // low is 9, 9 ^ 8 is 1, and 1 - 8 gives -7.
    return static_cast<int64_t>(low ^ sign) - static_cast<int64_t>(sign);
}

int64_t square(const int64_t v, const int frac) {
    const int64_t m = v < 0 ? -v : v;
    // Shifting the square of the magnitude discards the fraction bits, so the result is rounded
    // down and never negative.
    return (m * m) >> frac;
}

char model_point(const Fixed& f, const int iterations, const int64_t cr, const int64_t ci) {
    int64_t zr = cr;
    int64_t zi = ci;
    for (int n = 0; n < iterations; ++n) {
        const int64_t sr = square(zr, f.frac);
        const int64_t si = square(zi, f.frac);
        if (sr + si > (int64_t{4} << f.frac)) {
            return static_cast<char>('A' + n);
        }
        // (zr + zi)^2 - sr - si equals 2 * zr * zi. zi must be updated first because it reads the
        // old zr, while the new zr needs only sr and si.
        zi = wrap(square(wrap(zr + zi, f.width), f.frac) - sr - si + ci, f.width);
        zr = wrap(sr - si + cr, f.width);
    }
    return ' ';
}

// The iteration after which the point escapes, or `iterations` if it does not.
int exact_escape(const Picture& p, const int row, const int column) {
    const double cr = -2.0 + 2.5 * column / (p.columns - 1);
    const double ci = -1.2 + 2.4 * row / (p.rows - 1);
    // Starting from 0 and testing after the update gives the same numbering as model_point, which
    // starts from c and tests first.
    double zr = 0;
    double zi = 0;
    for (int n = 0; n < p.iterations; ++n) {
        const double next_r = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = next_r;
        if (zr * zr + zi * zi > 4) {
            return n;
        }
    }
    return p.iterations;
}

}  // namespace

Fixed fixed_point(const Picture& picture) {
    const double one = std::ldexp(1.0, picture.frac_bits);
    // Both steps divide by a count minus one, so rows and columns must be at least 2. With 8
    // fraction bits and 6 columns the step is 640 / 5 = 128.
    return Fixed{
        picture.frac_bits,
        picture.frac_bits + 9,
        std::llround(-2.0 * one),
        std::llround(2.5 * one / (picture.columns - 1)),
        std::llround(-1.2 * one),
        std::llround(2.4 * one / (picture.rows - 1)),
    };
}

std::string model_picture(const Picture& picture) {
    const Fixed f = fixed_point(picture);
    std::string text;
    for (int r = 0; r < picture.rows; ++r) {
        const int64_t ci = wrap(f.ci0 + r * f.dci, f.width);
        for (int c = 0; c < picture.columns; ++c) {
            text += model_point(f, picture.iterations, wrap(f.cr0 + c * f.dcr, f.width), ci);
        }
        text += '\n';
    }
    return text;
}

std::string exact_picture(const Picture& picture) {
    std::string text;
    for (int r = 0; r < picture.rows; ++r) {
        for (int c = 0; c < picture.columns; ++c) {
            const int n = exact_escape(picture, r, c);
            text += n == picture.iterations ? ' ' : static_cast<char>('A' + n);
        }
        text += '\n';
    }
    return text;
}

uint64_t exact_iterations(const Picture& picture) {
    uint64_t total = 0;
    for (int r = 0; r < picture.rows; ++r) {
        for (int c = 0; c < picture.columns; ++c) {
            const int n = exact_escape(picture, r, c);
            // An escape at index n has already run n + 1 iterations.
            total += n == picture.iterations ? n : n + 1;
        }
    }
    return total;
}
