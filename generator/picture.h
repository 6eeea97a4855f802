#pragma once

#include <cstdint>
#include <string>

// The picture the program draws: rows x columns points of the plane, each a
// character: 'A' + n when |z|^2 > 4 right after iteration n of z <- z^2 + c
// from z = 0, a space when that has not happened after `iterations` of them.
// Row r and column c stand for c = cr + i ci with
//   cr = -2.0 + 2.5 c / (columns - 1),  ci = -1.2 + 2.4 r / (rows - 1).
struct Picture {
    int rows = 48;
    int columns = 129;
    int iterations = 27;
    int frac_bits = 17;  // of the program's fixed-point numbers
};

// The program's fixed-point numbers: two's complement, `width` bits of which
// `frac` are fractional, so they span [-256, 256): room to spare for the sum
// of two squares of numbers below 8, and with 17 fractional bits a row of 26
// records. The constants are scaled by 2^frac and rounded to the nearest
// integer.
struct Fixed {
    int frac;
    int width;
    int64_t cr0, dcr;  // cr of column 0, and the step between columns
    int64_t ci0, dci;  // ci of row 0, and the step between rows
};

Fixed fixed_point(const Picture& picture);

// The picture, rows ended by "\n", as the program's exact arithmetic draws it:
// per point zr = cr, zi = ci (iteration 0), then while not escaped
//   sr = |zr|^2 >> frac,  si = |zi|^2 >> frac          (exact, unbounded)
//   escaped after this iteration if sr + si > 4 << frac
//   zi = (|zr + zi|^2 >> frac) - sr - si + ci           (modulo 2^width)
//   zr = sr - si + cr                                   (modulo 2^width)
// with cr and ci stepped by dcr and dci from cr0 and ci0.
std::string model_picture(const Picture& picture);

// The same picture computed in double precision.
std::string exact_picture(const Picture& picture);

// The iterations taken over the whole picture by the double-precision points.
uint64_t exact_iterations(const Picture& picture);
