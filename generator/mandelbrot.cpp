#include "mandelbrot.h"

#include "bf.h"
#include "bits.h"

namespace {

// Control cells, left of the number slices.
enum Control : int {
    rows,         // rows still to draw
    columns,      // points still to draw in this row
    running,      // 1 while the point iterates
    left,         // iterations still allowed
    letter,       // 'A' + the current iteration
    escaped,      // 1 when the point escaped in this iteration
    not_escaped,  // the else branch of the test
    exhausted,    // 1 when no iteration is left
    left_kept,    // left, moved aside while it is tested
    sign,         // the sign of a number made absolute
    space,        // ' ', drawn for points that never escape
    newline,      // '\n', ends each row
    control_cells
};

// The lanes of a slice: the column sums every result is built in, the two
// temporaries of the carry pass, a copy temporary, the magnitude being
// squared, the marks of a number's slots (1 in each, for loops that walk
// them), and the registers.
enum Lane : int { col, odd, bit, tmp, mag, mark, zr, zi, sr, si, cr, ci, lanes };

class Writer {
public:
    explicit Writer(const Picture& picture)
        : picture_(picture),
          f_(fixed_point(picture)),
          top_(f_.width - 1),
          square_top_(f_.frac + 6),
          // Products reach down frac slots below the unit; the escape test's
          // carry lands two slots above the largest square.
          s_{control_cells, -f_.frac, f_.frac + 8, lanes} {}

    std::string program() {
        for (int k = 0; k <= top_; ++k) {
            bf_.add(s_.cell(k, mark), 1);
        }
        bf_.add(rows, picture_.rows);
        bf_.add(space, ' ');
        bf_.add(newline, '\n');
        add_constant(bf_, s_, number(ci), wrapped(f_.ci0));
        bf_.loop(rows, [&] {
            bf_.add(columns, picture_.columns);
            clear_lane(bf_, s_, number(cr));
            add_constant(bf_, s_, number(cr), wrapped(f_.cr0));
            bf_.loop(columns, [&] {
                point();
                step(cr, f_.dcr);
                bf_.add(columns, -1);
            });
            bf_.write(newline);
            step(ci, f_.dci);
            bf_.add(rows, -1);
        });
        return bf_.text();
    }

private:
    const Picture picture_;
    const Fixed f_;
    const int top_;         // the sign bit of a number
    const int square_top_;  // the highest bit a square can have: |x| <= 8
    const Slices s_;
    Bf bf_;

    Span number(const int lane) const { return {lane, 0, top_}; }
    Span square(const int lane) const { return {lane, 0, square_top_}; }

    uint64_t wrapped(const int64_t v) const {
        return static_cast<uint64_t>(v) & ((uint64_t{1} << f_.width) - 1);
    }

    // Carries the column sums of a number into bits, dropping the carry out.
    void settle(const Span span, const int keep_from) {
        carry(bf_, s_, {col, span.lo, span.hi}, odd, bit, keep_from);
        bf_.clear(s_.cell(span.hi + 1, col));
    }

    // lane += constant, modulo 2^width.
    void step(const int lane, const int64_t constant) {
        add_constant(bf_, s_, number(lane), wrapped(constant));
        carry(bf_, s_, number(lane), odd, bit, 0);
        bf_.clear(s_.cell(f_.width, lane));
    }

    // col, holding a number, becomes |number|^2 >> frac, its bits up to
    // highest; the bits above are dropped.
    void square_col(const int highest) {
        absolute(bf_, s_, number(col), sign, tmp);
        move_lane(bf_, s_, number(col), mag);
        add_square(bf_, s_, number(mag), col, tmp, mark, f_.frac);
        clear_lane(bf_, s_, number(mag));
        settle({col, -f_.frac, highest}, 0);
        clear_lane(bf_, s_, {col, highest + 2, square_top_});
    }

    // dst = |src|^2 >> frac, exactly.
    void square_of(const int src, const int dst) {
        add_lane(bf_, s_, number(src), col, tmp);
        square_col(square_top_);
        move_lane(bf_, s_, square(col), dst);
    }

    // escaped = (sr + si > 4): adding 2^(top+1) - 4 - 1, in units of the
    // squares' lowest bit, carries out of the top exactly when it holds.
    void test_escape() {
        const Span sum{col, 0, square_top_ + 1};
        add_lane(bf_, s_, square(sr), col, tmp);
        add_lane(bf_, s_, square(si), col, tmp);
        add_constant(bf_, s_, sum, (uint64_t{1} << (sum.hi + 1)) - (uint64_t{4} << f_.frac) - 1);
        carry(bf_, s_, sum, odd, bit, sum.hi + 1);
        bf_.transfer(s_.cell(sum.hi + 1, col), escaped);
    }

    // zi = (|zr + zi|^2 >> frac) - sr - si + ci and zr = sr - si + cr.
    void update() {
        add_lane(bf_, s_, number(zr), col, tmp);
        add_lane(bf_, s_, number(zi), col, tmp);
        settle(number(col), 0);
        square_col(top_);
        add_negated(bf_, s_, number(sr), col, tmp);
        add_negated(bf_, s_, number(si), col, tmp);
        add_lane(bf_, s_, number(ci), col, tmp);
        settle_into(zi);

        add_lane(bf_, s_, number(sr), col, tmp);
        add_negated(bf_, s_, number(si), col, tmp);
        add_lane(bf_, s_, number(cr), col, tmp);
        settle_into(zr);
    }

    // The register becomes the number whose column sums col holds.
    void settle_into(const int lane) {
        settle(number(col), 0);
        clear_lane(bf_, s_, number(lane));
        move_lane(bf_, s_, number(col), lane);
    }

    void point() {
        add_lane(bf_, s_, number(cr), zr, tmp);
        add_lane(bf_, s_, number(ci), zi, tmp);
        bf_.add(letter, 'A');
        bf_.add(left, picture_.iterations);
        bf_.add(running, 1);
        bf_.loop(running, [&] {
            square_of(zr, sr);
            square_of(zi, si);
            test_escape();
            bf_.add(not_escaped, 1);
            bf_.if_set(escaped, [&] {
                bf_.add(not_escaped, -1);
                bf_.write(letter);
                bf_.add(running, -1);
            });
            bf_.if_set(not_escaped, [&] {
                bf_.add(left, -1);
                bf_.add(exhausted, 1);
                bf_.loop(left, [&] {
                    bf_.transfer(left, left_kept);
                    bf_.add(exhausted, -1);
                    update();
                    bf_.add(letter, 1);
                });
                bf_.transfer(left_kept, left);
                bf_.if_set(exhausted, [&] {
                    bf_.write(space);
                    bf_.add(running, -1);
                });
            });
            clear_lane(bf_, s_, square(sr));
            clear_lane(bf_, s_, square(si));
        });
        clear_lane(bf_, s_, number(zr));
        clear_lane(bf_, s_, number(zi));
        bf_.clear(letter);
        bf_.clear(left);
    }
};

}  // namespace

std::string write_mandelbrot(const Picture& picture) {
    return Writer(picture).program();
}
