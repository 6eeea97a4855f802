// The generated Mandelbrot program: its text, its regeneration, the model of
// its arithmetic and the accuracy of its picture.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mandelbrot.h"
#include "source_text.h"
#include "support.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string committed_program() {
    return file_text(MANDELBROT_SOURCE);
}

// A row of src/sizes.txt: a size of the workload and its picture.
struct Size {
    std::string name;
    Picture picture;
};

std::vector<Size> workload_sizes() {
    std::istringstream rows(file_text(std::string(SOURCE_DIR) + "/src/sizes.txt"));
    std::vector<Size> sizes;
    std::string line;
    while (std::getline(rows, line)) {
        Size size;
        std::istringstream fields(line);
        if (line[0] != '#' && fields >> size.name >> size.picture.rows >> size.picture.columns) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

std::vector<uint8_t> recode_program(std::string text) {
    text += '\0';  // as the program embeds it
    return recode_quietly(text);
}

BytecodeRun<> run_program(const std::string& text) {
    return run_bytecode(recode_program(text), 4'000'000'000);
}

// The instructions of each opcode in bytecode, read instruction by
// instruction.
std::vector<int> written(const std::vector<uint8_t>& bytecode) {
    std::vector<int> counts(256, 0);
    for (size_t k = 0; k < bytecode.size(); k += 1 + operand_width(bytecode[k])) {
        ++counts[bytecode[k]];
    }
    return counts;
}

// The written instructions whose BF text passes the test, summed.
template <class Test>
int written_where(const std::vector<int>& counts, Test test) {
    int total = 0;
    for (const OpcodeInfo& info : opcode_table) {
        total += test(std::string(info.bf)) ? counts[info.byte] : 0;
    }
    return total;
}

// A figure of the text, the reference text's, and how far from it ours may
// lie, as a fraction of it.
struct Figure {
    const char* name;
    double measured;
    double reference;
    double tolerance;
};

void expect_near_the_reference(const std::vector<Figure>& figures) {
    for (const Figure& figure : figures) {
        const double low = figure.reference * (1 - figure.tolerance);
        const double high = figure.reference * (1 + figure.tolerance);
        EXPECT_TRUE(figure.measured >= low && figure.measured <= high)
            << figure.name << ": " << figure.measured << ", not within " << figure.tolerance * 100 << "% of "
            << figure.reference;
    }
}

TEST(MandelbrotText, RegeneratesByteForByte) {
    EXPECT_TRUE(write_mandelbrot(Picture{}) == committed_program())
        << "src/mandelbrot.b is not what the generator writes: regenerate it with generate_mandelbrot";
}

TEST(MandelbrotText, EverySizeRegeneratesByteForByte) {
    const std::vector<Size> sizes = workload_sizes();
    ASSERT_EQ(sizes.size(), 3u);
    for (const Size& size : sizes) {
        const std::string file = size.name == "default" ? "mandelbrot.b" : "mandelbrot-" + size.name + ".b";
        EXPECT_TRUE(write_mandelbrot(size.picture) == file_text(std::string(SOURCE_DIR) + "/src/" + file))
            << "src/" << file << " is not what generate_mandelbrot " << size.picture.rows << " "
            << size.picture.columns << " writes";
    }
}

TEST(MandelbrotText, IsPlainBalancedBf) {
    const std::string text = committed_program();
    EXPECT_EQ(text.find_first_not_of("><+-.[]"), std::string::npos);
    EXPECT_NO_THROW(check_brackets(text.data(), static_cast<uint32_t>(text.size())));
}

// The text is shaped after a reference text that the workload's users know
// by these figures; the ones not yet within 5% of it are held where they are,
// so that the generator does not drift from them unseen.
constexpr double near = 0.05;
constexpr double not_yet = 0.12;
constexpr double exactly = 0;

TEST(MandelbrotText, IsShapedLikeTheReferenceText) {
    const std::string text = committed_program();
    const std::vector<uint8_t> bytecode = recode_program(text);
    const std::vector<int> counts = written(bytecode);
    const auto characters = [&](const char c) { return static_cast<double>(std::count(text.begin(), text.end(), c)); };
    const int runs = written_where(counts, [](const std::string& bf) { return bf.size() == 2 && bf[0] == 'n'; });
    const int rewritten = written_where(counts, [](const std::string& bf) { return bf.size() > 1 && bf[0] == '['; });
    const int general = written_where(counts, [](const std::string& bf) { return bf == "["; });
    expect_near_the_reference({
        {"source length, its NUL included", double(text.size() + 1), 11452, near},
        {"'>'", characters('>'), 4428, not_yet},
        {"'<'", characters('<'), 4363, not_yet},
        {"'+'", characters('+'), 694, near},
        {"'-'", characters('-'), 591, not_yet},
        {"'[', the loops", characters('['), 686, near},
        {"'.'", characters('.'), 3, exactly},
        {"bytecode length", double(bytecode.size()), 4792, not_yet},
        {"runs folded", double(runs), 805, near},
        {"loops rewritten", double(rewritten), 416, near},
        {"clears", double(counts['a']), 124, near},
        {"one-step transfers", double(counts['r']), 14, near},
        {"adds right", double(counts['s']), 59, not_yet},
        {"adds left", double(counts['t']), 68, near},
        {"subtracts right", double(counts['u']), 0, exactly},
        {"subtracts left", double(counts['v']), 27, near},
        {"scans left", double(counts['w']), 81, near},
        {"scans right", double(counts['x']), 43, not_yet},
        {"general loops", double(general), 270, near},
        {"deepest nesting", double(deepest_nesting(text)), 9, exactly},
    });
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
        const BytecodeRun<> run = run_program(write_mandelbrot(picture));
        EXPECT_EQ(run.stop.outcome, Outcome::finished);
        EXPECT_EQ(run.output, model_picture(picture));
    }
}

// Also the run's figures as a workload, near the reference text's: the
// instructions it executes and the highest cell it reaches.
TEST(MandelbrotModel, ReproducesTheEmbeddedProgram) {
    const BytecodeRun<> run = run_program(committed_program());
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    EXPECT_TRUE(run.output == model_picture(Picture{})) << run.output;
    expect_near_the_reference({
        {"instructions executed", double(run.executed), 1.83e9, near},
        {"highest cell", double(run.highest), 307, near},
    });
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
