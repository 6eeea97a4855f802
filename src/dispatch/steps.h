// The step handlers of the threaded form, included into its body in
// interpreter.h. e is the step being run. Steps run only for a quiet
// monitor, and only inside stretches the guard found on the tape: a cell a
// step addresses is on it.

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
// The move of the stretch before it, which a step that moves first does.
#define MOVE_FIRST() d += delta_of(e->move)
// The cell a step acts on, and a mul's other one.
#define AT cells[d + delta_of(e->offset)]
#define SOURCE cells[d + delta_of(e->source)]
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

// C[offset] += n (modulo the cell's range)
CASE(step_add) AT = static_cast<Cell>(AT + e->value); STEP_NEXT();
// C[offset] = n
CASE(step_set) AT = static_cast<Cell>(e->value); STEP_NEXT();
// C[offset] += n * C[source]
CASE(step_mul) AT = static_cast<Cell>(AT + e->value * uint32_t{SOURCE}); STEP_NEXT();
// D += n
CASE(step_move) d += delta_of(e->offset); STEP_NEXT();
// C[offset] = the next byte of input, where the monitor has input; else nothing
CASE(step_read) if constexpr (has_input<Monitor>::value) { monitor.get(AT); } STEP_NEXT();
// write C[offset]
CASE(step_write) monitor.put(static_cast<uint8_t>(AT)); STEP_NEXT();
// show D and the cells about it, where the monitor has a dump; else nothing
CASE(step_dump) DUMP(); STEP_NEXT();
// a scan, every step checked; one of stride 0 on a non-zero cell repeats
CASE(step_scan)
    MOVE_FIRST();
    ip = e->position;
    SCAN(e->offset, delta_of(e->offset), goto* e->handler);
    GUARD_STEP(e + 1);
// a scan of stride 1, right or left, through the C library's search for a
// zero byte
CASE(step_seek_right) MOVE_FIRST(); SEEK(seek_right(cells, d, tape_length));
CASE(step_seek_left) MOVE_FIRST(); SEEK(seek_left(cells, d));
// a balanced loop's brackets, inside the stretch about it
CASE(step_open) MOVE_FIRST(); if (CELL == 0) { STEP_JUMP(e->target); } STEP_NEXT();
CASE(step_close) MOVE_FIRST(); if (CELL != 0) { STEP_JUMP(e->target); } STEP_NEXT();
// the brackets of any other loop, each ending a stretch and guarding the
// one it goes to
CASE(step_guarded_open) MOVE_FIRST(); GUARD_STEP(CELL == 0 ? e->target : e + 1);
CASE(step_guarded_close) MOVE_FIRST(); GUARD_STEP(CELL != 0 ? e->target : e + 1);
// a walk: its passes, each where its cells fit, else on checked from the
// body's start; then on to the stretch after the loop
CASE(step_walk)
    MOVE_FIRST();
    if (CELL != 0) {
        const Walk& w = walks[e->value];
        const WalkTerm* const terms = walk_terms + w.first;
        const size_t stride = delta_of(w.stride);
        do {
            if (!w.window.fits32(d)) {
                ip = w.resume;
                DISPATCH();
            }
            run_terms(cells + d, terms, w.count);
            d += stride;
        } while (CELL != 0);
    }
    GUARD_STEP(e->target);
// the end of the program
CASE(step_end) MOVE_FIRST(); ip = e->position; STOP(finished);

#undef STEP_NEXT
#undef STEP_JUMP
#undef MOVE_FIRST
#undef AT
#undef SOURCE
#undef SEEK
