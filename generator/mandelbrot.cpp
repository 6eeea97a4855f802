#include "mandelbrot.h"

#include "bf.h"
#include "row.h"

namespace {

// Control cells, left of the row.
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
    count,        // multiplier bits still to go in a square
    space,        // ' ', drawn for points that never escape
    newline,      // '\n', ends each row
    control_cells
};

// The lanes of a record: its mark, the lane every result is built in, the
// temporaries of copies, carries and squares, and the registers.
enum Lane : int { acc, multiplier, tmp, multiplicand, mark, sr, si, zr, zi, cr, ci, lanes };

class Writer {
public:
    explicit Writer(const Picture& picture)
        : picture_(picture),
          f_(fixed_point(picture)),
          // Record -1, the lower sentinel, follows the control cells.
          row_{control_cells + lanes, f_.width, lanes, mark},
          // The sign of a number being squared, in the upper sentinel, where
          // the pointer is when the sign is taken.
          sign_(row_.cell(row_.size, tmp)) {}

    std::string program() {
        set_marks();
        bf_.add(rows, picture_.rows);
        bf_.add(space, ' ');
        bf_.add(newline, '\n');
        add_constant(bf_, row_, ci, wrapped(f_.ci0));
        bf_.loop(rows, [&] {
            bf_.add(columns, picture_.columns);
            clear(bf_, row_, {cr});
            add_constant(bf_, row_, cr, wrapped(f_.cr0));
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
    const Row row_;
    const int sign_;
    Bf bf_;

    uint64_t wrapped(const int64_t v) const {
        return static_cast<uint64_t>(v) & ((uint64_t{1} << f_.width) - 1);
    }

    // One mark per record, set by a count that walks up the row with them.
    void set_marks() {
        const int first = row_.cell(0, tmp);
        bf_.add(first, row_.size);
        bf_.walk(first, row_.stride, row_.cell(row_.size, tmp), [&] {
            bf_.add(row_.cell(0, mark), 1);
            bf_.add(first, -1);
            bf_.transfer(first, row_.cell(1, tmp));
        });
        to_bottom(bf_, row_);
    }

    // Carries acc's column sums into bits, dropping the carry out.
    void settle() { carry(bf_, row_, acc, tmp, multiplier, CarryOut::dropped); }

    // lane += constant.
    void step(const int lane, const int64_t constant) {
        add_constant(bf_, row_, lane, wrapped(constant));
        carry(bf_, row_, lane, tmp, multiplier, CarryOut::dropped);
    }

    // acc = |acc|^2 >> frac. Every number squared is below 8 in magnitude,
    // so below 2^(frac + 3) in units of the lowest bit.
    void square_acc() {
        absolute(bf_, row_, acc, sign_, tmp);
        const int bits = f_.frac + 3;
        square(bf_, row_, {acc, multiplier, multiplicand, tmp}, count, bits, bits - f_.frac);
    }

    // dst = |src|^2 >> frac.
    void square_of(const int src, const int dst) {
        add_terms(bf_, row_, acc, tmp, {{src, false}});
        square_acc();
        replace(bf_, row_, acc, dst);
    }

    // escaped = (sr + si > 4): adding 2^size - 1 - (4 << frac), every bit but
    // one, carries out of the row exactly when it holds, as the squares are
    // below 2^(size - 1).
    void test_escape() {
        add_terms(bf_, row_, acc, tmp, {{sr, false}, {si, false}});
        walk_up(
            bf_, row_, [&](const int k) { bf_.add(row_.cell(k, acc), 1); },
            [&] { bf_.add(row_.cell(f_.frac + 2, acc), -1); });
        carry(bf_, row_, acc, tmp, multiplier, CarryOut::kept);
        take_carry(bf_, row_, acc);
        bf_.transfer(row_.cell(0, acc), escaped);
    }

    // zi = (|zr + zi|^2 >> frac) - sr - si + ci and zr = sr - si + cr.
    void update() {
        add_terms(bf_, row_, acc, tmp, {{zr, false}, {zi, false}});
        settle();
        square_acc();
        add_terms(bf_, row_, acc, tmp, {{sr, true}, {si, true}, {ci, false}});
        settle();
        replace(bf_, row_, acc, zi);
        add_terms(bf_, row_, acc, tmp, {{sr, false}, {si, true}, {cr, false}});
        settle();
        replace(bf_, row_, acc, zr);
    }

    void point() {
        assign(bf_, row_, cr, zr, tmp);
        assign(bf_, row_, ci, zi, tmp);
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
        });
        bf_.clear(letter);
        bf_.clear(left);
    }
};

}  // namespace

std::string write_mandelbrot(const Picture& picture) {
    return Writer(picture).program();
}
