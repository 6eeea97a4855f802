// Writes our Mandelbrot program in BF to standard output.
//
// usage: generate_mandelbrot [ROWS COLUMNS [ITERATIONS FRACTION_BITS]]
// With no arguments it writes the embedded program; what is not given is as
// the embedded program has it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mandelbrot.h"

namespace {

bool parse(const char* const text, const int low, const int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(const int argc, char** const argv) {
    Picture picture;
    const bool size_ok = argc < 3 || (parse(argv[1], 2, 255, picture.rows) && parse(argv[2], 2, 255, picture.columns));
    const bool arithmetic_ok =
        argc < 5 || (parse(argv[3], 1, 255 - 'A', picture.iterations) && parse(argv[4], 8, 28, picture.frac_bits));
    if ((argc != 1 && argc != 3 && argc != 5) || !size_ok || !arithmetic_ok) {
        std::fprintf(stderr,
                     "usage: generate_mandelbrot [ROWS COLUMNS [ITERATIONS FRACTION_BITS]]\n"
                     "  ROWS 2..255, COLUMNS 2..255, ITERATIONS 1..190, FRACTION_BITS 8..28\n");
        return 2;
    }
    const std::string text = write_mandelbrot(picture);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
