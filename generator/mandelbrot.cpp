#include "mandelbrot.h"

#include "bf.h"
#include "row.h"

namespace {

// The lanes of a record: its mark, the lane the escape test sums in, the
// temporaries of copies, carries and squares, and the registers. zr and zi
// are squared in place: from its square to the end of the iteration zr's
// lane holds sr and zi's si, and sum holds zr + zi until it is squared.
enum Lane : int { sum, acc, zr, multiplier, tmp, zi, mark, multiplicand, cr, ci, lanes };

// The control cells are the cells of record -1, the lower sentinel, so that
// the pointer is never far from them; each is named by the lane it lies in.
// The row's loops read four of them: the mark, where scans and walks down
// stop, and zr, zi and sum, where the increment of a square's magnitude
// stops its walk down. Those four are flags and counts that hold 0 whenever
// a loop reads them there.
enum Control : int {
    not_escaped = sum,     // the else branch of the test
    left_kept = acc,       // left, moved aside while it is tested
    exhausted = zr,        // 1 when no iteration is left
    left = multiplier,     // minus the iterations still allowed
    running = tmp,         // 1 while the point iterates
    count = zi,            // passes of steps still to go in a square
    escaped = mark,        // 1 when the point escaped in this iteration
    letter = multiplicand, // 'A' + the current iteration; the space and
                           // the newline are drawn from it too
    rows = cr,             // rows still to draw
    columns = ci,          // points still to draw in this row
};

class Writer {
public:
    explicit Writer(const Picture& picture)
        : picture_(picture),
          f_(fixed_point(picture)),
          // Record -1 starts the tape.
          row_{lanes, f_.width, lanes, mark} {}

    std::string program() {
        set_marks();
        bf_.add(rows, picture_.rows);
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
            bf_.add(letter, '\n');
            bf_.write(letter);
            bf_.add(letter, -'\n');
            step(ci, f_.dci);
            bf_.add(rows, -1);
        });
        return bf_.text();
    }

private:
    const Picture picture_;
    const Fixed f_;
    const Row row_;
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

    // Carries the lane's column sums into bits, dropping the carry out.
    void settle(const int lane) { carry(bf_, row_, lane, multiplier, tmp, CarryOut::dropped); }

    // lane += constant.
    void step(const int lane, const int64_t constant) {
        add_constant(bf_, row_, lane, wrapped(constant));
        settle(lane);
    }

    // lane = |lane|^2 >> frac, the square built in the lane itself. Every
    // number squared is below 8 in magnitude, so below 2^(frac + 3) in units
    // of the lowest bit.
    void square_in_place(const int lane) {
        absolute(bf_, row_, lane, tmp);
        const int bits = f_.frac + 3;
        square(bf_, row_, {lane, multiplier, multiplicand, tmp}, count, bits, bits - f_.frac);
    }

    // escaped = (sr + si > 4): adding 2^size - 1 - (4 << frac), every bit but
    // one, carries out of the row exactly when it holds, as the squares are
    // below 2^(size - 1).
    void test_escape() {
        // The bit left out goes in first, from the top, where the walk then
        // starts; its count dips below 0 until the walk adds its 1.
        to_top(bf_, row_);
        bf_.add(row_.cell(f_.frac + 2, acc), -1);
        add_terms(bf_, row_, acc, tmp, {{zr, false}, {zi, false}}, 1);
        carry(bf_, row_, acc, multiplier, tmp, CarryOut::kept);
        take_carry(bf_, row_, acc);
        bf_.transfer(row_.cell(0, acc), escaped);
    }

    // zi = (|zr + zi|^2 >> frac) - sr - si + ci and zr = sr - si + cr, with
    // zr + zi in sum and sr and si in zr's and zi's lanes: zi's result is
    // built in sum and moves to zi once si has been used.
    void update() {
        settle(sum);
        square_in_place(sum);
        add_terms(bf_, row_, sum, tmp, {{zr, true}, {zi, true}, {ci, false}});
        settle(sum);
        add_terms(bf_, row_, zr, tmp, {{zi, true, true}, {cr, false}});
        settle(zr);
        move(bf_, row_, {{sum, zi}});
    }

    void point() {
        assign(bf_, row_, {{cr, zr}, {ci, zi}}, {sum}, tmp);
        bf_.add(letter, 'A');
        bf_.add(left, -picture_.iterations);
        bf_.add(running, 1);
        bf_.loop(running, [&] {
            add_terms(bf_, row_, sum, tmp, {{zr, false}, {zi, false}});
            square_in_place(zr);
            square_in_place(zi);
            test_escape();
            bf_.add(not_escaped, 1);
            bf_.if_set(escaped, [&] {
                bf_.add(not_escaped, -1);
                bf_.write(letter);
                bf_.clear(letter);
                bf_.add(running, -1);
            });
            // Taken at once, so that the flag is 0 through the update.
            bf_.loop(not_escaped, [&] {
                bf_.add(not_escaped, -1);
                bf_.add(left, 1);
                bf_.add(exhausted, 1);
                bf_.loop(left, [&] {
                    bf_.transfer(left, left_kept);
                    bf_.add(exhausted, -1);
                    update();
                    bf_.add(letter, 1);
                });
                bf_.transfer(left_kept, left);
                // The point ran every iteration but the last one's update:
                // the letter is one short of 'A' + iterations.
                bf_.if_set(exhausted, [&] {
                    bf_.add(letter, ' ' - ('A' + picture_.iterations - 1));
                    bf_.write(letter);
                    bf_.add(letter, -' ');
                    bf_.add(running, -1);
                });
            });
        });
        bf_.clear(left);
    }
};

}  // namespace

std::string write_mandelbrot(const Picture& picture) {
    return Writer(picture).program();
}
