// Prints what mandelbrot must print with the generated program embedded: the
// driver's lines, with the sizes the recoder gives for that program, and the
// model's picture of PICTURE_ROWS x PICTURE_COLUMNS points in place of the run.

#include <cstdint>
#include <cstdio>

#include "picture.h"
#include "program.h"
#include "recoder.h"

int main() {
    std::puts("Generating Mandelbrot via Brainfsck");
    const uint32_t recoded_size = static_cast<uint32_t>(recode(program, sizeof program).size());
    std::printf("Recoded Program Size: %u\n", static_cast<unsigned>(recoded_size));
    Picture picture;
    picture.rows = PICTURE_ROWS;
    picture.columns = PICTURE_COLUMNS;
    std::fputs(model_picture(picture).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
