// The step handlers of the threaded form, included into its body in
// interpreter.h. e is the step being run; a step's instructions tick one by
// one, its folded moves first, so that a monitor sees the same run as in the
// checked form. Steps run only inside stretches the guard found on the tape.

// the folded moves, then the instruction's own tick; a quiet monitor is not
// told of the moves, so they go as one
#define STEP_BEGIN()                                                     \
    do {                                                                 \
        if constexpr (is_quiet<Monitor>::value) {                        \
            d += delta_of(e->move);                                      \
        } else {                                                         \
            for (const FoldedMove* m = folded + e->moves; m->position != no_move; ++m) { \
                TICK_AT(m->position);                                    \
                d += delta_of(m->delta);                                 \
            }                                                            \
        }                                                                \
        TICK_AT(e->position);                                            \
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
            add_products<n>(cells, d, products + e->operand, CELL);    \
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
              const uint8_t by = e->change.by;                                   \
              const size_t stride = delta_of(e->change.stride);                  \
              do {                                                               \
                  CHECKED_UNLESS(body, body->window.fits(d));                    \
                  cells[d + at] = static_cast<uint8_t>(cells[d + at] + by);      \
                  d += stride;                                                   \
              } while (CELL != 0))

// C += n (modulo 256)
CASE(step_add) STEP_BEGIN(); CELL = static_cast<uint8_t>(CELL + e->operand); STEP_NEXT();
// C = 0
CASE(step_clear) STEP_BEGIN(); CELL = 0; STEP_NEXT();
// write C
CASE(step_write) STEP_BEGIN(); monitor.put(CELL); STEP_NEXT();
// C = the next byte of input, where the monitor has input; else nothing
CASE(step_read) STEP_BEGIN(); READ(); STEP_NEXT();
// nothing
CASE(step_nothing) STEP_BEGIN(); STEP_NEXT();
// D += n: the last of a run of moves before a scan of stride 0
CASE(step_move) STEP_BEGIN(); d += delta_of(static_cast<int32_t>(e->operand)); STEP_NEXT();
// NUL: nothing, unless it marks the end or stands for a cut instruction
CASE(step_nul) STEP_BEGIN(); ip = e->position; STOP_AT_END_OR_CUT(ip); STEP_NEXT();
// cell at D + n += C or -= C, then C = 0
CASE(step_transfer_add)
    STEP_BEGIN();
    fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), false);
    STEP_NEXT();
CASE(step_transfer_sub)
    STEP_BEGIN();
    fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), true);
    STEP_NEXT();
// a proper loop's brackets, jumping to steps
CASE(step_open) STEP_BEGIN(); if (CELL == 0) { STEP_JUMP(e->target); } STEP_NEXT();
// the open of a loop that runs at most once, whose close is folded into the
// step after it: on a zero cell, to that step, first undoing the moves of
// the body it starts with; a monitor that ticks must not see those, so it
// goes on checked from the loop's target instead
CASE(step_if)
    STEP_BEGIN();
    if (CELL == 0) {
        if constexpr (is_quiet<Monitor>::value) {
            d += delta_of(static_cast<int32_t>(e->operand));
            STEP_JUMP(e->target);
        } else {
            ip = load_operand(code + e->position + 1, operand_width(code[e->position]));
            DISPATCH();
        }
    }
    STEP_NEXT();
CASE(step_close) STEP_BEGIN(); if (CELL != 0) { STEP_JUMP(e->target); } STEP_NEXT();
// the close that ends a stretch, guarding the one it goes to, the way out
// after it; an open that ends one is a step_open, the stretch before it
// having guarded both ways it may go
CASE(step_guarded_close) STEP_BEGIN(); GUARD_STEP(CELL != 0 ? e->target : e + 1);
// a scan, every step checked; one of stride 0 on a non-zero cell repeats
CASE(step_scan)
    STEP_BEGIN();
    ip = e->position;
    SCAN(e->operand, delta_of(static_cast<int32_t>(e->operand)), goto* e->handler);
    GUARD_STEP(e + 1);
// a scan of stride 1, right or left, through the C library's search for a
// zero byte
CASE(step_seek_right) STEP_BEGIN(); SEEK(seek_right(cells, d));
CASE(step_seek_left) STEP_BEGIN(); SEEK(seek_left(cells, d));
// the multiply loops, of any number of terms and of two
CASE(step_multiply) STEP_BEGIN(); MULTIPLY(0);
CASE(step_multiply2) STEP_BEGIN(); MULTIPLY(2);
// a walk
CASE(step_walk) STEP_BEGIN(); WALK();
// cell at D + n += change, then D += stride, while C != 0
CASE(step_walk_change) STEP_BEGIN(); WALK_CHANGE();

#undef STEP_BEGIN
#undef STEP_NEXT
#undef STEP_JUMP
#undef MULTIPLY
#undef SEEK
#undef WALK_WITH
#undef WALK
#undef WALK_CHANGE
