#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bytecode/bytecode.h"
#include "dispatch/paths.h"
#include "lowering/plan.h"

// The interpreter loop that the program, its tests and its tools all run.
//
// A Monitor supplies the loop's two contacts with the outside:
//   void put(uint8_t byte)        receives each byte the program writes, the
//                                 low 8 bits of its cell;
//   bool tick(uint8_t opcode, uint32_t cell)
//                                 is called before each instruction executes,
//                                 with its opcode byte from the bytecode and
//                                 the data pointer's cell, and returns false
//                                 to stop the run; it is called once more,
//                                 with opcode 0, when the run steps onto the
//                                 end.
//   void get(Cell& cell)          optional, for each cell type the monitor
//                                 runs on: sets the cell to the next byte of
//                                 input, or as its end-of-input rule says;
//                                 called for each ',', which without it does
//                                 nothing.
//   void dump(const Cell* cells, size_t d, size_t length)
//                                 optional: shows the data pointer d and
//                                 the cells about it, of the tape's length
//                                 cells; called for each '#', which
//                                 without it does nothing.
// The program's own monitor inlines to putchar and `true` and has no input,
// so it costs nothing.
// A monitor that declares `static constexpr bool quiet = true` promises that
// tick always returns true and heeds nothing it is given: the threaded form
// may then run a whole loop whose effect is known as one step, which no tick
// could tell from its passes.
//
// The handlers (handlers.h) run in two dispatch forms, each lowered from one
// analysis of the bytecode (plan.h). The switch form dispatches each
// instruction through one switch on the plan's byte for its position, with
// the unchecked handlers of fast_handlers.h inside stretches. In the
// threaded form every handler jumps straight to the next one's (GCC's labels
// as values): in checked code through a table of handler addresses, by the
// plan's byte for the position, and inside stretches through the steps of
// steps.h, each made before the run with its handler's address. Built
// with MANDELBROT_THREADED the program runs the threaded form; both are
// always there, so that each can be held to the other.
//
// The loop runs on a tape of cells of any of three widths, Cell being
// uint8_t, uint16_t or uint32_t, and of any length up to 2^31; the plan is
// made for that shape. Every handler computes in Cell: a value that does not
// fit wraps modulo the cell's range, as BF's cells do. Products are taken in
// uint32_t, so that two 16-bit cells promoted to int never overflow it.

enum class Outcome : uint8_t {
    finished,       // the instruction pointer reached or passed the end
    off_tape,       // an instruction would have addressed a cell off the tape
    truncated,      // the bytecode ends inside an instruction's operand
    out_of_budget,  // the monitor stopped the run
};

struct Stop {
    Outcome outcome;
    uint32_t position;  // the instruction that stopped the run, or where it ended
    uint32_t cell;      // the data pointer's cell then
};

// What ended a run, and that with where: "WHAT at bytecode position N".
std::string what_stopped(Outcome outcome);
std::string describe(Stop stop);

template <class Monitor, class = void>
struct is_quiet : std::false_type {};
template <class Monitor>
struct is_quiet<Monitor, std::void_t<decltype(Monitor::quiet)>> : std::bool_constant<Monitor::quiet> {};

// Whether the monitor has the optional contact for input.
template <class Monitor, class = void>
struct has_input : std::false_type {};
template <class Monitor>
struct has_input<Monitor, std::void_t<decltype(std::declval<Monitor&>().get(std::declval<uint8_t&>()))>>
    : std::true_type {};

// Whether the monitor has the optional contact for '#'.
template <class Monitor, class = void>
struct has_dump : std::false_type {};
template <class Monitor>
struct has_dump<Monitor, std::void_t<decltype(std::declval<Monitor&>().dump(std::declval<const uint8_t*>(), size_t{},
                                                                             size_t{}))>> : std::true_type {};

// The usual tape's length, as a constant.
using UsualTape = std::integral_constant<size_t, default_tape_length>;

// The shape of a tape of `length` cells of type Cell.
template <class Cell>
TapeShape shape_of(const size_t length) {
    return TapeShape{static_cast<uint32_t>(length), std::numeric_limits<Cell>::max()};
}

#if defined(MANDELBROT_THREADED)
constexpr Dispatch program_dispatch = Dispatch::threaded;
#else
constexpr Dispatch program_dispatch = Dispatch::switch_table;
#endif

// Moves d by delta if the cell there is on the tape. A move left passes the
// two's complement of its count, so that going left of cell 0 wraps d past
// the top of size_t's range: one comparison then catches either direction.
// That holds for counts far below that range, as 8- and 16-bit counts are
// on a tape of at most 2^31 cells.
//
// These and the other helpers that take d by reference are always inlined:
// one that is called takes d's address, and the loop then keeps d in memory
// throughout. GCC inlines them by itself only while the unit is small; with
// a loop for every width and kind of tape it stops.
[[gnu::always_inline]] inline bool move_narrow(size_t& d, const size_t delta, const size_t length) {
    const size_t to = d + delta;
    if (to >= length) {
        return false;
    }
    d = to;
    return true;
}

// 32-bit counts can be as large as size_t on a 32-bit host, so they are
// compared with the room left instead.
[[gnu::always_inline]] inline bool move_right_wide(size_t& d, const uint32_t n, const size_t length) {
    if (n >= length - d) {
        return false;
    }
    d += n;
    return true;
}

[[gnu::always_inline]] inline bool move_left_wide(size_t& d, const uint32_t n) {
    if (n > d) {
        return false;
    }
    d -= n;
    return true;
}

// Adds C to the cell delta away, or subtracts it, then clears C. When C is 0
// it touches nothing, whatever that cell is; when that cell is off the tape
// it touches nothing and returns false. delta is as for move_narrow.
template <class Cell>
bool transfer(Cell* const cells, const size_t d, const size_t delta, const bool subtract, const size_t length) {
    const Cell c = cells[d];
    if (c == 0) {
        return true;
    }
    const size_t other = d + delta;
    if (other >= length) {
        return false;
    }
    cells[other] = static_cast<Cell>(subtract ? cells[other] - c : cells[other] + c);
    cells[d] = 0;
    return true;
}

// The same where the guard has found the other cell on the tape. There it
// may add or subtract a C of 0 as well: rewriting a cell with its own value
// changes nothing.
template <class Cell>
void fast_transfer(Cell* const cells, const size_t d, const size_t delta, const bool subtract) {
    const Cell c = cells[d];
    cells[d + delta] = static_cast<Cell>(subtract ? cells[d + delta] - c : cells[d + delta] + c);
    cells[d] = 0;
}

// A step's signed 32-bit distance as the size_t that adds it to d.
inline size_t delta_of(const int32_t distance) {
    return static_cast<size_t>(static_cast<ptrdiff_t>(distance));
}

// Adds factor times the first cell of a walk's term (plan.h) and its value
// to its other cell and keeps of the first what keep says, from cell d,
// where the window has found both on the tape.
template <class Cell>
[[gnu::always_inline]] inline void walk_term(Cell* const cells, const size_t d, const WalkTerm& term) {
    Cell& from = cells[d + delta_of(term.from)];
    const uint32_t taken = term.factor * uint32_t{from};
    from = static_cast<Cell>(from & term.keep);
    Cell& to = cells[d + delta_of(term.to)];
    to = static_cast<Cell>(to + taken + term.value);
}

// A walk's terms as the plan lists them, any number of any kind, read from
// the plan on every pass: a store to a cell may alias anything.
struct PlanTerms {
    const WalkTerm* first;
    uint32_t count;

    PlanTerms(const WalkTerm* const first_term, const uint32_t n) : first(first_term), count(n) {}
    template <class Cell>
    void run(Cell* const cells, const size_t d) const {
        for (uint32_t k = 0; k < count; ++k) {
            walk_term(cells, d, first[k]);
        }
    }
};

// A walk's n terms of any kind, copied before the passes into the walker's
// own frame, where no store to a cell can reach them: each pass then runs
// them with no load from the plan.
template <size_t n>
struct HeldTerms {
    WalkTerm terms[n];

    HeldTerms(const WalkTerm* const first, uint32_t) { std::copy(first, first + n, terms); }
    template <class Cell>
    void run(Cell* const cells, const size_t d) const {
        for (const WalkTerm& term : terms) {
            walk_term(cells, d, term);
        }
    }
};

// The three kinds of walk term that most walks are made of, each adding
// its first cell to its other one or emptying it, or both. As a digit of a
// walk's shape, term k being digit k in base 3.
enum class TermKind : size_t { transfer, copy, clear, count };

// The kind of a term, or TermKind::count for one of none of the three.
inline TermKind kind_of(const WalkTerm& term) {
    if (term.value != 0) {
        return TermKind::count;
    }
    if (term.from == term.to) {
        return term.factor == 0 && term.keep == 0 ? TermKind::clear : TermKind::count;
    }
    if (term.factor != 1) {
        return TermKind::count;
    }
    return term.keep == 0 ? TermKind::transfer : term.keep == keep_all ? TermKind::copy : TermKind::count;
}

// A walk's n terms of the kinds its shape says, read before the passes as
// offsets, which stay in registers: each pass then adds and empties cells
// with no factor or mask to apply.
template <size_t n, size_t shape>
struct ShapedTerms {
    size_t from[n];
    size_t to[n];

    ShapedTerms(const WalkTerm* const first, uint32_t) {
        for (size_t k = 0; k < n; ++k) {
            from[k] = delta_of(first[k].from);
            to[k] = delta_of(first[k].to);
        }
    }
    template <class Cell>
    void run(Cell* const cells, const size_t d) const {
        size_t digits = shape;
        for (size_t k = 0; k < n; ++k, digits /= 3) {
            const auto kind = static_cast<TermKind>(digits % 3);
            Cell& cell = cells[d + from[k]];
            const Cell c = cell;
            if (kind != TermKind::copy) {
                cell = 0;
            }
            if (kind != TermKind::clear) {
                cells[d + to[k]] = static_cast<Cell>(cells[d + to[k]] + c);
            }
        }
    }
};

// Where a walk's passes left d, and whether they ran to the loop's end
// rather than to a pass that might leave the tape.
struct Walked {
    size_t d;
    bool done;
};

// Runs a walk's passes from cell d while C != 0, each only where its window
// fits, its terms held as Terms holds them. Not inlined: on its own the loop
// keeps every term in a register, which it does not inside the interpreter
// loop. The window is in registers too, where a comparison in words costs
// one instruction less a pass than in 32 bits: the compiler then keeps d -
// bias as d moves.
template <class Terms, class Cell>
[[gnu::noinline]] Walked walk(Cell* const cells, size_t d, const WalkTerm* const first, const Walk& w,
                              const Window window) {
    const Terms terms(first, w.count);
    const size_t stride = delta_of(w.stride);
    do {
        if (!window.fits(d)) {
            return {d, false};
        }
        terms.run(cells, d);
        d += stride;
    } while (cells[d] != 0);
    return {d, true};
}

template <class Cell>
using Walker = Walked (*)(Cell*, size_t, const WalkTerm*, const Walk&, Window);

// The walkers of n terms, one per shape.
template <class Cell, size_t n, size_t... shapes>
constexpr std::array<Walker<Cell>, sizeof...(shapes)> shaped_walkers(std::index_sequence<shapes...>) {
    return {&walk<ShapedTerms<n, shapes>, Cell>...};
}

constexpr size_t shapes_of(const size_t n) {
    return n == 0 ? 1 : 3 * shapes_of(n - 1);
}

// The walkers of any terms, held, for 1 to held_terms terms.
constexpr size_t held_terms = 8;
template <class Cell, size_t... counts>
constexpr std::array<Walker<Cell>, sizeof...(counts)> held_walkers(std::index_sequence<counts...>) {
    return {&walk<HeldTerms<counts + 1>, Cell>...};
}

// The walker for a walk's terms: shaped where there are one to three, each
// of a kind; else held, where there are at most held_terms; else with the
// terms as the plan gives them.
template <class Cell>
Walker<Cell> walker_of(const WalkTerm* const terms, const uint32_t count) {
    static constexpr auto one = shaped_walkers<Cell, 1>(std::make_index_sequence<shapes_of(1)>{});
    static constexpr auto two = shaped_walkers<Cell, 2>(std::make_index_sequence<shapes_of(2)>{});
    static constexpr auto three = shaped_walkers<Cell, 3>(std::make_index_sequence<shapes_of(3)>{});
    static constexpr auto held = held_walkers<Cell>(std::make_index_sequence<held_terms>{});
    if (count == 0 || count > held_terms) {
        return &walk<PlanTerms, Cell>;
    }
    size_t shape = 0;
    for (uint32_t k = count; k-- > 0;) {
        const TermKind kind = kind_of(terms[k]);
        if (kind == TermKind::count || count > 3) {
            return held[count - 1];
        }
        shape = 3 * shape + static_cast<size_t>(kind);
    }
    return count == 1 ? one[shape] : count == 2 ? two[shape] : three[shape];
}
// Moves d by delta while C is not the value sought (0 for the bytecode's
// scans), each step checked as move_narrow checks it. Where four steps on
// lands on the tape, so do the three between: four other cells go with
// one check, and the last few steps one by one. Always inlined: a call
// would take d's address and keep it in memory for the whole loop.
template <class Cell>
[[gnu::always_inline]] inline bool scan(const Cell* const cells, size_t& d, const size_t delta, const size_t length,
                                        const Cell sought = 0) {
    while (d + 4 * delta < length && cells[d] != sought && cells[d + delta] != sought &&
           cells[d + 2 * delta] != sought && cells[d + 3 * delta] != sought) {
        d += 4 * delta;
    }
    while (cells[d] != sought) {
        if (!move_narrow(d, delta, length)) {
            return false;
        }
    }
    return true;
}

// Whether any of the cells of n blocks from `at` holds the value: each block as one of
// GCC's vectors of 16 bytes, compared at once (in SIMD registers where the
// host has them, lane by lane where not), the blocks' answers joined before
// one test. A vector type is declared of a type that is known, so there is
// one per width of more than a byte.
template <class Cell>
struct Blocks;
template <>
struct Blocks<uint16_t> {
    typedef uint16_t type __attribute__((vector_size(16)));
};
template <>
struct Blocks<uint32_t> {
    typedef uint32_t type __attribute__((vector_size(16)));
};
template <class Cell>
using CellBlock = typename Blocks<Cell>::type;
template <class Cell>
constexpr size_t block_cells = sizeof(CellBlock<Cell>) / sizeof(Cell);

template <size_t n, class Cell>
bool blocks_hold(const Cell* const at, const Cell value) {
    using Block = CellBlock<Cell>;
    decltype(Block{} == 0) holds{};  // all ones in each lane that holds it in a block
    for (size_t k = 0; k < n; ++k) {
        Block block;
        std::memcpy(&block, at + k * block_cells<Cell>, sizeof block);
        holds |= block == value;
    }
    uint64_t words[sizeof holds / sizeof(uint64_t)];
    std::memcpy(words, &holds, sizeof words);
    uint64_t any = 0;
    for (const uint64_t word : words) {
        any |= word;
    }
    return any != 0;
}

// The first cell in [from, end) that holds the value, or nullptr: four
// blocks of cells at a time, then one, then cell by cell in the block that
// holds one.
template <class Cell>
const Cell* first_holding(const Cell* from, const Cell* const end, const Cell value) {
    constexpr size_t lanes = block_cells<Cell>;
    while (static_cast<size_t>(end - from) >= 4 * lanes && !blocks_hold<4>(from, value)) {
        from += 4 * lanes;
    }
    while (static_cast<size_t>(end - from) >= lanes && !blocks_hold<1>(from, value)) {
        from += lanes;
    }
    for (; from != end; ++from) {
        if (*from == value) {
            return from;
        }
    }
    return nullptr;
}

// The last cell in [first, to) that holds the value, or nullptr; the same
// way down.
template <class Cell>
const Cell* last_holding(const Cell* const first, const Cell* to, const Cell value) {
    constexpr size_t lanes = block_cells<Cell>;
    while (static_cast<size_t>(to - first) >= 4 * lanes && !blocks_hold<4>(to - 4 * lanes, value)) {
        to -= 4 * lanes;
    }
    while (static_cast<size_t>(to - first) >= lanes && !blocks_hold<1>(to - lanes, value)) {
        to -= lanes;
    }
    while (to != first) {
        if (*--to == value) {
            return to;
        }
    }
    return nullptr;
}

// Moves d right to the nearest cell that holds the value sought, at d or
// beyond, as scan does with a stride of 1, but testing many cells at a
// time: bytes through the C library's search for one, wider cells a block
// at a time. Where there is none, d stops on the last cell, whose next step
// would leave the tape, and the result is false.
template <class Cell>
[[gnu::always_inline]] inline bool seek_right(const Cell* const cells, size_t& d, const size_t length,
                                              const Cell sought) {
    if (cells[d] == sought) {
        return true;
    }
    const Cell* found = nullptr;
    if constexpr (sizeof(Cell) == 1) {
        found = static_cast<const Cell*>(std::memchr(cells + d, sought, length - d));
    } else {
        found = first_holding(cells + d, cells + length, sought);
    }
    if (found == nullptr) {
        d = length - 1;
        return false;
    }
    d = static_cast<size_t>(found - cells);
    return true;
}

// The same leftward, to cell 0 at the most.
template <class Cell>
[[gnu::always_inline]] inline bool seek_left(const Cell* const cells, size_t& d, const Cell sought) {
    if (cells[d] == sought) {
        return true;
    }
    const Cell* found = nullptr;
    if constexpr (sizeof(Cell) == 1) {
        found = static_cast<const Cell*>(memrchr(cells, sought, d + 1));
    } else {
        found = last_holding(cells, cells + d, sought);
    }
    if (found == nullptr) {
        d = 0;
        return false;
    }
    d = static_cast<size_t>(found - cells);
    return true;
}

// The macros both forms' handlers use, each one statement. The loop keeps d
// and the instruction pointer at the host's word width and narrows them only
// at its one exit; both stay below 2^32.
#define STOP(why)               \
    do {                        \
        outcome = Outcome::why; \
        goto stopped;           \
    } while (0)
// The monitor's tick for the instruction at a position, which stops there
// if it says so. Running out of budget on the step onto the end still
// finishes the run.
#define TICK_AT(at)                                                                 \
    do {                                                                            \
        if (!monitor.tick((at) < size ? code[at] : 0, static_cast<uint32_t>(d))) { \
            ip = (at);                                                              \
            if (ip >= size) {                                                       \
                STOP(finished);                                                     \
            }                                                                       \
            STOP(out_of_budget);                                                    \
        }                                                                           \
    } while (0)
#define TICK() TICK_AT(ip)
#define OPERAND(T) load_operand<T>(code + ip + 1)
// A read: the monitor's, where it has input; else nothing.
#define READ()                                     \
    do {                                           \
        if constexpr (has_input<Monitor>::value) { \
            monitor.get(CELL);                     \
        }                                          \
    } while (0)
// A dump of the tape about D: the monitor's, where it has one; else nothing.
#define DUMP()                                                \
    do {                                                      \
        if constexpr (has_dump<Monitor>::value) {             \
            monitor.dump(cells, d, size_t{tape_length});      \
        }                                                     \
    } while (0)
#define CELL cells[d]
#define NEXT(width)         \
    do {                    \
        ip += (width) + 1;  \
        DISPATCH();         \
    } while (0)
// A jump past the end ends the run; the end itself reads the final NUL.
#define JUMP(to)              \
    do {                      \
        ip = (to);            \
        if (ip > size) {      \
            STOP(finished);   \
        }                     \
        DISPATCH();           \
    } while (0)
// Positions are taken modulo 2^32, so a distance beyond the close's own
// position wraps, possibly back into the bytecode.
#define JUMP_BACK(distance)                             \
    do {                                                \
        const size_t back = (distance);                 \
        if (back > ip) {                                \
            JUMP(static_cast<uint32_t>(ip - back));     \
        }                                               \
        ip -= back;                                     \
        DISPATCH();                                     \
    } while (0)
// A NUL at `at`: the end, or the opcode of a cut instruction, stops the run;
// any other NUL does nothing. Only the tail of the bytecode can be either.
#define STOP_AT_END_OR_CUT(at)                                \
    do {                                                      \
        if ((at) >= plan.tail) {                              \
            if ((at) >= size) {                               \
                STOP(finished);                               \
            }                                                 \
            if ((plan.cut_mask >> ((at) - plan.tail)) & 1) {  \
                STOP(truncated);                              \
            }                                                 \
        }                                                     \
    } while (0)
// While C != 0, D += delta, every step checked. A scan of stride 0 on a
// non-zero cell never ends, as [] does: it runs REPEAT, which dispatches it
// again, so that a monitor can still stop it.
#define SCAN(stride, delta, REPEAT)              \
    do {                                         \
        if ((stride) == 0 && CELL != 0) {        \
            REPEAT;                              \
        }                                        \
        if (!scan(cells, d, (delta), tape_length)) { \
            STOP(off_tape);                      \
        }                                        \
    } while (0)

// The bytecode, the tape and the plan never overlap, so code and cells are
// declared not to alias. The loops have internal linkage, and so must every function that calls
// them: GCC may keep the threaded form's label addresses in a constant pool
// that refers to the section holding the labels, and it moves a local
// function that only an inline function calls into that caller's section
// group, which the linker drops in all objects but one.
namespace {

template <class Cell, class Length, class Monitor>
Stop interpret_switch(const uint8_t* __restrict const code, const uint32_t size, Cell* __restrict const cells,
                      const Length tape_length, Monitor& monitor) {
    const Plan plan = plan_run(code, size, Dispatch::switch_table, shape_of<Cell>(tape_length));
    size_t d = 0;
    size_t ip = 0;
    Outcome outcome = Outcome::finished;
    const uint8_t* const fast = plan.fast.data();
    const uint8_t* const checked = plan.checked.data();
    const Window* const windows = plan.windows.data();
    const uint8_t* ops = plan.structured && windows[0].fits(0) ? fast : checked;
#define DISPATCH() goto dispatch
#define GUARD()                                     \
    do {                                            \
        ops = windows[ip].fits(d) ? fast : checked; \
        DISPATCH();                                 \
    } while (0)
#define CASE(name) case handler::name:
dispatch:
    TICK();
    switch (ops[ip]) {
#include "dispatch/handlers.h"
#include "dispatch/fast_handlers.h"
    // plan_run writes no other byte: it dispatches every byte that is no
    // instruction to no_opcode.
    default: __builtin_unreachable();
    }
stopped:
    return Stop{outcome, static_cast<uint32_t>(ip), static_cast<uint32_t>(d)};
#undef DISPATCH
#undef GUARD
#undef CASE
}

template <class Cell, class Length, class Monitor>
Stop interpret_threaded(const uint8_t* __restrict const code, const uint32_t size, Cell* __restrict const cells,
                        const Length tape_length, Monitor& monitor) {
    Plan plan = plan_run(code, size, Dispatch::threaded, shape_of<Cell>(tape_length));
    size_t d = 0;
    size_t ip = 0;
    Outcome outcome = Outcome::finished;
    // Every handler's address but the fast forms', in the order of their ids,
    // and every step's.
#define LABEL(name, ...) &&op_##name,
    const void* const handlers[] = {
        BYTECODE_OPCODES(LABEL) &&op_no_opcode, PLAN_PROPER_FORMS(LABEL) PLAN_GUARDED_FORMS(LABEL)};
    const void* const step_handlers[] = {PLAN_STEPS(LABEL) PLAN_PAIRS(LABEL)};
#undef LABEL
    static_assert(sizeof handlers / sizeof handlers[0] == handler::first_fast, "a handler id without its label");
    static_assert(sizeof step_handlers / sizeof step_handlers[0] == step::count, "a step without its label");
    // The checked form goes through the handler of each position's byte,
    // rather than a table of addresses by position, eight times its size:
    // it runs where stretches may leave the tape, seldom in most programs.
    const uint8_t* const checked = plan.checked.data();
    // Each step, in place: its handler's address for its kind, and for a
    // step that jumps, a pointer to the step it jumps to.
    std::vector<Step>& steps = plan.steps;
    for (Step& s : steps) {
        const uint8_t kind = s.handler;
        const uint32_t target = s.target;
        s.address = step_handlers[kind];
        s.jump = step::jumps[step::first_of[kind]] ? &steps[target] : nullptr;
    }
    const Step* const entries = steps.data();
    const StepIndex& step_at = plan.step_at;
    const Walk* const walks = plan.walks.data();
    const WalkTerm* const walk_terms = plan.walk_terms.data();
    std::vector<Walker<Cell>> walkers(plan.walks.size());
    for (size_t k = 0; k < walkers.size(); ++k) {
        walkers[k] = walker_of<Cell>(walk_terms + walks[k].first, walks[k].count);
    }
    // Steps run for a quiet monitor only: one that ticks sees every
    // instruction, checked.
    constexpr bool steps_run = is_quiet<Monitor>::value;
    const bool has_steps = steps_run && !steps.empty();
    const Step* e = has_steps ? entries + step_at[0] : nullptr;
#define DISPATCH()                     \
    do {                               \
        TICK();                        \
        goto* handlers[checked[ip]];   \
    } while (0)
    // Into the steps where the stretch at ip fits, else on checked. A guard
    // goes only to the start of a stretch of steps, whose step carries its
    // window; elsewhere the index gives a step that never fits.
#define GUARD()                                    \
    do {                                           \
        if constexpr (steps_run) {                 \
            if (has_steps) {                       \
                e = entries + step_at[ip];         \
                if (e->window.fits32(d)) {         \
                    goto* e->address;              \
                }                                  \
            }                                      \
        }                                          \
        DISPATCH();                                \
    } while (0)
    // On to step to, where its stretch fits, else on checked from its start.
#define GUARD_STEP(to)                                \
    do {                                              \
        const Step* const next = (to);                \
        if (!next->window.fits32(d)) {                \
            ip = next->resume;                        \
            DISPATCH();                               \
        }                                             \
        e = next;                                     \
        goto* e->address;                             \
    } while (0)
#define CASE(name) op_##name:
    if (has_steps && e->window.fits(0)) {
        goto* e->address;
    }
    DISPATCH();
#include "dispatch/handlers.h"
#include "dispatch/steps.h"
stopped:
    return Stop{outcome, static_cast<uint32_t>(ip), static_cast<uint32_t>(d)};
#undef DISPATCH
#undef GUARD
#undef GUARD_STEP
#undef CASE
}

#undef STOP
#undef TICK
#undef TICK_AT
#undef OPERAND
#undef READ
#undef DUMP
#undef CELL
#undef NEXT
#undef JUMP
#undef JUMP_BACK
#undef STOP_AT_END_OR_CUT
#undef SCAN

// Runs bytecode on a tape of `length` cells, from 1 to 2^31, until the
// instruction pointer is no longer below size, or until an instruction
// cannot be carried out. The length is a size_t, or UsualTape, which the
// handlers then compare with as a constant, as they did before tapes had
// other lengths: a length in a register costs the threaded form up to 5% of
// its instructions where the checked handlers run often.
template <Dispatch dispatch = program_dispatch, class Cell, class Length, class Monitor>
Stop interpret(const uint8_t* const bytecode, const uint32_t size, Cell* const tape, const Length length,
               Monitor& monitor) {
    static_assert(std::is_same_v<Cell, uint8_t> || std::is_same_v<Cell, uint16_t> || std::is_same_v<Cell, uint32_t>,
                  "cells are of 8, 16 or 32 bits");
    if constexpr (dispatch == Dispatch::threaded) {
        return interpret_threaded(bytecode, size, tape, length, monitor);
    } else {
        return interpret_switch(bytecode, size, tape, length, monitor);
    }
}

}  // namespace
