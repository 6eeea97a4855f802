// The step handlers of the threaded form, included into its body in
// interpreter.h. e is the step being run; a step's instructions tick one by
// one, its folded moves first, so that a monitor sees the same run as in the
// checked form. Steps run only inside stretches the guard found on the tape.

// the folded moves, then the instruction's own tick; a quiet monitor is not
// told of the moves, so they go as one
#define STEP_BEGIN()                                                                           \
    do {                                                                                       \
        if constexpr (is_quiet<Monitor>::value) {                                              \
            d += delta_of(e->move);                                                            \
        } else {                                                                               \
            for (size_t at = e->start; at != e->position; at += 1 + operand_width(code[at])) { \
                TICK_AT(at);                                                                   \
                d += delta_of(folded_delta(code + at));                                        \
            }                                                                                  \
        }                                                                                      \
        TICK_AT(e->position);                                                                  \
    } while (0)
#define STEP_NEXT()         \
    do {                    \
        ++e;                \
        goto* e->handler;   \
    } while (0)
#define STEP_JUMP(to)       \
    do {                    \
        e = (to);           \
        goto* e->handler;   \
    } while (0)
// A loop that adds factor * C to cells about it, or sets them, and clears C,
// of n terms (0: as many as the plan lists): as one step for a quiet
// monitor, else as the loop's open, whose passes then tick one by one.
#define MULTIPLY(n)                                                    \
    do {                                                               \
        if constexpr (is_quiet<Monitor>::value) {                      \
            add_products<n, Cell>(cells, d, products + e->operand, CELL); \
            CELL = 0;                                                  \
            STEP_JUMP(e->target);                                      \
        } else {                                                       \
            if (CELL == 0) {                                           \
                STEP_JUMP(e->target);                                  \
            }                                                          \
            STEP_NEXT();                                               \
        }                                                              \
    } while (0)
// A scan that found its zero cell, else stops where it would leave the
// tape; on to the next step.
#define SEEK(found)                 \
    do {                            \
        if (!(found)) {             \
            ip = e->position;       \
            STOP(off_tape);         \
        }                           \
        GUARD_STEP(e + 1);          \
    } while (0)
// A walk whose passes PASSES runs from D, for a quiet monitor, each guarded
// as the loop's close guards it, with body the step that starts the body and
// w the walk; else the loop's guarded open, whose passes then run step by
// step. The stretch before it has guarded the way out for a walk of no pass,
// and each pass's guard the way out after it; not the body, whose reach from
// a cell where no pass runs may be off the tape.
#define WALK_WITH(...)                                  \
    do {                                                \
        if (CELL == 0) {                                \
            STEP_JUMP(e->target);                       \
        }                                               \
        if constexpr (is_quiet<Monitor>::value) {       \
            const Entry* const body = e + 1;            \
            __VA_ARGS__;                                \
            STEP_JUMP(e->target);                       \
        }                                               \
        GUARD_STEP(e + 1);                              \
    } while (0)
// A walk of any terms, its passes in the walker chosen for them.
#define WALK()                                                                                       \
    WALK_WITH(const Walk& w = walks[e->operand];                                                     \
              const Walked walked = walkers[e->operand](cells, d, walk_terms + w.first, w, body->window); \
              d = walked.d; CHECKED_UNLESS(body, walked.done))
// A walk of one change, its passes in the step itself, which a call would
// cost more than, from the change its entry holds.
#define WALK_CHANGE()                                                            \
    WALK_WITH(const size_t at = delta_of(e->change.at);                          \
              const uint32_t by = e->operand;                                    \
              const size_t stride = delta_of(e->change.stride);                  \
              do {                                                               \
                  CHECKED_UNLESS(body, body->window.fits32(d));                  \
                  cells[d + at] = static_cast<Cell>(cells[d + at] + by);         \
                  d += stride;                                                   \
              } while (CELL != 0))

// A loop run as its arithmetic, where its needs hold and the monitor is
// quiet, then DONE; else, on a non-zero cell, a pass step by step, PASS;
// on a zero cell, DONE.
#define LINEAR(DONE, PASS)                                                                    \
    do {                                                                                      \
        if (CELL == 0) {                                                                      \
            DONE;                                                                             \
        }                                                                                     \
        if constexpr (is_quiet<Monitor>::value) {                                             \
            if (run_linear(cells, d, linears[e->operand], linear_effects, cell_values)) {     \
                DONE;                                                                         \
            }                                                                                 \
        }                                                                                     \
        PASS;                                                                                 \
    } while (0)

// Each step's work, BODY_name, after its moves and tick. A step that goes
// on to the next step unless it jumps has its work up to there as
// WORK_name, which a pair it starts runs.
// C += n (modulo the cell's range)
#define WORK_step_add() CELL = static_cast<Cell>(CELL + e->operand)
#define BODY_step_add() do { WORK_step_add(); STEP_NEXT(); } while (0)
// C = 0
#define WORK_step_clear() CELL = 0
#define BODY_step_clear() do { WORK_step_clear(); STEP_NEXT(); } while (0)
// write C
#define BODY_step_write() do { monitor.put(static_cast<uint8_t>(CELL)); STEP_NEXT(); } while (0)
// C = the next byte of input, where the monitor has input; else nothing
#define BODY_step_read() do { READ(); STEP_NEXT(); } while (0)
// show D and the cells about it, where the monitor has a dump; else nothing
#define BODY_step_dump() do { DUMP(); STEP_NEXT(); } while (0)
// nothing
#define BODY_step_nothing() STEP_NEXT()
// D += n: the last of a run of moves before a scan of stride 0
#define BODY_step_move() do { d += delta_of(static_cast<int32_t>(e->operand)); STEP_NEXT(); } while (0)
// NUL: nothing, unless it marks the end or stands for a cut instruction
#define BODY_step_nul() do { ip = e->position; STOP_AT_END_OR_CUT(ip); STEP_NEXT(); } while (0)
// cell at D + n += C or -= C, then C = 0
#define WORK_step_transfer_add() fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), false)
#define BODY_step_transfer_add() do { WORK_step_transfer_add(); STEP_NEXT(); } while (0)
#define WORK_step_transfer_sub() fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), true)
#define BODY_step_transfer_sub() do { WORK_step_transfer_sub(); STEP_NEXT(); } while (0)
// a proper loop's brackets, jumping to steps
#define WORK_step_open() do { if (CELL == 0) { STEP_JUMP(e->target); } } while (0)
#define BODY_step_open() do { WORK_step_open(); STEP_NEXT(); } while (0)
#define WORK_step_close() do { if (CELL != 0) { STEP_JUMP(e->target); } } while (0)
#define BODY_step_close() do { WORK_step_close(); STEP_NEXT(); } while (0)
// the open of a loop that runs at most once, whose close is folded into the
// step after it: on a zero cell, to that step, first undoing the moves of
// the body it starts with; a monitor that ticks must not see those, so it
// goes on checked from the loop's target instead
#define WORK_step_if()                                                                       \
    do {                                                                                     \
        if (CELL == 0) {                                                                     \
            if constexpr (is_quiet<Monitor>::value) {                                        \
                d += delta_of(static_cast<int32_t>(e->operand));                             \
                STEP_JUMP(e->target);                                                        \
            } else {                                                                         \
                ip = load_operand(code + e->position + 1, operand_width(code[e->position])); \
                DISPATCH();                                                                  \
            }                                                                                \
        }                                                                                    \
    } while (0)
#define BODY_step_if() do { WORK_step_if(); STEP_NEXT(); } while (0)
// the close that ends a stretch, guarding the one it goes to, the way out
// after it; an open that ends one is a step_open, the stretch before it
// having guarded both ways it may go
#define BODY_step_guarded_close() GUARD_STEP(CELL != 0 ? e->target : e + 1)
// a scan, every step checked; one of stride 0 on a non-zero cell repeats
#define BODY_step_scan()                                                                \
    do {                                                                                \
        ip = e->position;                                                               \
        SCAN(e->operand, delta_of(static_cast<int32_t>(e->operand)), goto* e->handler); \
        GUARD_STEP(e + 1);                                                              \
    } while (0)
// a scan of stride 1, right or left, through the C library's search for a
// zero byte
#define BODY_step_seek_right() SEEK(seek_right(cells, d, tape_length))
#define BODY_step_seek_left() SEEK(seek_left(cells, d))
// the multiply loops, of any number of terms and of two
#define BODY_step_multiply() MULTIPLY(0)
#define BODY_step_multiply2() MULTIPLY(2)
// a walk
#define BODY_step_walk() WALK()
// cell at D + n += change, then D += stride, while C != 0
#define BODY_step_walk_change() WALK_CHANGE()
// a loop run as its arithmetic: its open, to the way out, and its close,
// which tries the arithmetic again after each pass until its needs hold
#define BODY_step_linear() LINEAR(STEP_JUMP(e->target), STEP_NEXT())
#define BODY_step_linear_close() LINEAR(STEP_NEXT(), STEP_JUMP(e->target))
// a pair: the first step's work, then, for a quiet monitor, the second's
// moves and work, with no dispatch between; a monitor that ticks goes on to
// the second step as the first alone does
#define PAIR_BODY(first, second)                  \
    do {                                          \
        WORK_##first();                           \
        ++e;                                      \
        if constexpr (is_quiet<Monitor>::value) { \
            d += delta_of(e->move);               \
            BODY_##second();                      \
        }                                         \
        goto* e->handler;                         \
    } while (0)

#define STEP_CASE(name, ...) CASE(name) STEP_BEGIN(); BODY_##name();
#define PAIR_CASE(name, first, second) CASE(name) STEP_BEGIN(); PAIR_BODY(first, second);
PLAN_STEPS(STEP_CASE)
PLAN_PAIRS(PAIR_CASE)

#undef STEP_BEGIN
#undef STEP_CASE
#undef PAIR_CASE
#undef PAIR_BODY
#undef WORK_step_add
#undef BODY_step_add
#undef WORK_step_clear
#undef BODY_step_clear
#undef BODY_step_write
#undef BODY_step_read
#undef BODY_step_dump
#undef BODY_step_nothing
#undef BODY_step_move
#undef BODY_step_nul
#undef WORK_step_transfer_add
#undef BODY_step_transfer_add
#undef WORK_step_transfer_sub
#undef BODY_step_transfer_sub
#undef WORK_step_open
#undef BODY_step_open
#undef WORK_step_close
#undef BODY_step_close
#undef WORK_step_if
#undef BODY_step_if
#undef BODY_step_guarded_close
#undef BODY_step_scan
#undef BODY_step_seek_right
#undef BODY_step_seek_left
#undef BODY_step_multiply
#undef BODY_step_multiply2
#undef BODY_step_walk
#undef BODY_step_walk_change
#undef BODY_step_linear
#undef BODY_step_linear_close
#undef LINEAR
#undef STEP_NEXT
#undef STEP_JUMP
#undef MULTIPLY
#undef SEEK
#undef WALK_WITH
#undef WALK
#undef WALK_CHANGE
