// The generated Mandelbrot program: its text, its regeneration, the model of
// its arithmetic and the accuracy of its picture.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mandelbrot.h"
#include "source_text.h"
#include "support.h"

namespace {

std::string committed_program() {
    std::ifstream in(MANDELBROT_SOURCE, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << MANDELBROT_SOURCE;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> recode_program(std::string text) {
    text += '\0';  // as the program embeds it
    return recode_quietly(text);
}

BytecodeRun run_program(const std::string& text) {
    return run_bytecode(recode_program(text), 4'000'000'000);
}

// The scan loops in bytecode, read instruction by instruction.
int scans(const std::vector<uint8_t>& bytecode) {
    int found = 0;
    for (size_t k = 0; k < bytecode.size(); k += 1 + operand_width(bytecode[k])) {
        found += bytecode[k] == 'w' || bytecode[k] == 'x';
    }
    return found;
}

TEST(MandelbrotText, RegeneratesByteForByte) {
    EXPECT_TRUE(write_mandelbrot(Picture{}) == committed_program())
        << "src/mandelbrot.b is not what the generator writes: regenerate it with generate_mandelbrot";
}

TEST(MandelbrotText, IsPlainBalancedBf) {
    const std::string text = committed_program();
    EXPECT_EQ(text.find_first_not_of("><+-.[]"), std::string::npos);
    EXPECT_NO_THROW(check_brackets(text.data(), static_cast<uint32_t>(text.size())));
}

// The bounds the program is written to as a workload: a small text and
// bytecode, loops that really search the tape, a short tape.
TEST(MandelbrotText, KeepsTheWorkloadsBounds) {
    const std::string text = committed_program();
    const std::vector<uint8_t> bytecode = recode_program(text);
    EXPECT_LE(text.size() + 1, 16'000u);
    EXPECT_LE(bytecode.size(), 8'000u);
    EXPECT_GE(scans(bytecode), 40);
    EXPECT_LE(deepest_nesting(text), 12);
}

TEST(MandelbrotModel, PictureShape) {
    const Picture picture;
    const std::string text = model_picture(picture);
    ASSERT_EQ(text.size(), size_t(picture.rows) * (picture.columns + 1));
    for (int r = 0; r < picture.rows; ++r) {
        const std::string row = text.substr(size_t(r) * (picture.columns + 1), picture.columns + 1);
        EXPECT_EQ(row.back(), '\n');
        EXPECT_EQ(row.find_first_not_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ[", 0), size_t(picture.columns)) << "row " << r;
    }
}

TEST(MandelbrotModel, ReproducesSmallPictures) {
    for (const Picture& picture : {Picture{5, 7, 9, 12}, Picture{4, 16, 30, 16}, Picture{3, 9, 27, 24}, Picture{2, 2, 1, 8}}) {
        SCOPED_TRACE(testing::Message() << picture.rows << "x" << picture.columns << ", " << picture.iterations
                                        << " iterations, " << picture.frac_bits << " fraction bits");
        const BytecodeRun run = run_program(write_mandelbrot(picture));
        EXPECT_EQ(run.stop.outcome, Outcome::finished);
        EXPECT_EQ(run.output, model_picture(picture));
    }
}

// Also the run's bounds as a workload: the instructions it executes and the
// cells it reaches.
TEST(MandelbrotModel, ReproducesTheEmbeddedProgram) {
    const BytecodeRun run = run_program(committed_program());
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    EXPECT_TRUE(run.output == model_picture(Picture{})) << run.output;
    EXPECT_GE(run.executed, 1'200'000'000u);
    EXPECT_LE(run.executed, 2'600'000'000u);
    EXPECT_LE(run.highest, 400u);
}

TEST(MandelbrotModel, AgreesWithDoublePrecision) {
    const Picture picture;
    const std::string model = model_picture(picture);
    const std::string exact = exact_picture(picture);
    int same = 0;
    for (size_t k = 0; k < model.size(); ++k) {
        same += model[k] != '\n' && model[k] == exact[k];
    }
    const int points = picture.rows * picture.columns;
    std::printf("%d of %d points agree with double precision (%.2f%%)\n", same, points, 100.0 * same / points);
    // As the README states: two points near the boundary fall the other way.
    EXPECT_EQ(points - same, 2);
}

TEST(MandelbrotModel, DoublePrecisionIterations) {
    // The whole picture's iterations, points that never escape counted in full.
    EXPECT_EQ(exact_iterations(Picture{}), 67288u);
}

}  // namespace
