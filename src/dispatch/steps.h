// The step handlers of the threaded form, included into its body in
// interpreter.h. e is the step being run. Steps run only for a quiet
// monitor, and only inside stretches the guard found on the tape: a cell a
// step addresses is on it.

#define STEP_NEXT()         \
    do {                    \
        ++e;                \
        goto* e->address;   \
    } while (0)
#define STEP_JUMP(to)       \
    do {                    \
        e = (to);           \
        goto* e->address;   \
    } while (0)
// The move of the stretch before it, which a step that moves first does.
#define MOVE_FIRST() d += delta_of(e->move)
// The cell a step acts on, and a mul's other one.
#define AT cells[d + delta_of(e->offset)]
#define SOURCE cells[d + delta_of(e->source)]
// A scan that found its cell goes on to the next step; one that would
// leave the tape goes on checked, from the first of its instructions,
// which the tape is at on every cell it tests, and stops where they do.
#define SEEK(found)                 \
    do {                            \
        if (!(found)) {             \
            ip = e->position;       \
            DISPATCH();             \
        }                           \
        GUARD_STEP(e + 1);          \
    } while (0)

// Each step's work, BODY_name. A step that starts a pair has its work up to
// where it goes on to the next step as WORK_name, which the pair runs first.
// C[offset] += n (modulo the cell's range)
#define WORK_step_add() AT = static_cast<Cell>(AT + e->value)
#define BODY_step_add() do { WORK_step_add(); STEP_NEXT(); } while (0)
// C[offset] = n
#define WORK_step_set() AT = static_cast<Cell>(e->value)
#define BODY_step_set() do { WORK_step_set(); STEP_NEXT(); } while (0)
// C[offset] += n * C[source]
#define WORK_step_mul() AT = static_cast<Cell>(AT + e->value * uint32_t{SOURCE})
#define BODY_step_mul() do { WORK_step_mul(); STEP_NEXT(); } while (0)
// D += n
#define BODY_step_move() do { d += delta_of(e->offset); STEP_NEXT(); } while (0)
// C[offset] = the next byte of input, where the monitor has input; else nothing
#define BODY_step_read() do { if constexpr (has_input<Monitor>::value) { monitor.get(AT); } STEP_NEXT(); } while (0)
// write C[offset]
#define BODY_step_write() do { monitor.put(static_cast<uint8_t>(AT)); STEP_NEXT(); } while (0)
// show D and the cells about it, where the monitor has a dump; else nothing
#define BODY_step_dump() do { DUMP(); STEP_NEXT(); } while (0)
// a scan to a cell that holds the value sought, every step checked; one of
// stride 0 on another cell repeats
#define BODY_step_scan()                                                                  \
    do {                                                                                  \
        MOVE_FIRST();                                                                     \
        if (e->offset == 0 && CELL != static_cast<Cell>(e->value)) {                      \
            goto* e->address;                                                             \
        }                                                                                 \
        SEEK(scan<Cell>(cells, d, delta_of(e->offset), tape_length, static_cast<Cell>(e->value))); \
    } while (0)
// a scan of stride 1, right or left, through the C library's search for a
// byte
#define BODY_step_seek_right() do { MOVE_FIRST(); SEEK(seek_right(cells, d, tape_length, static_cast<Cell>(e->value))); } while (0)
#define BODY_step_seek_left() do { MOVE_FIRST(); SEEK(seek_left(cells, d, static_cast<Cell>(e->value))); } while (0)
// a balanced loop's brackets, inside the stretch about it
#define WORK_step_open() do { MOVE_FIRST(); if (CELL == 0) { STEP_JUMP(e->jump); } } while (0)
#define BODY_step_open() do { WORK_step_open(); STEP_NEXT(); } while (0)
#define WORK_step_close() do { MOVE_FIRST(); if (CELL != 0) { STEP_JUMP(e->jump); } } while (0)
#define BODY_step_close() do { WORK_step_close(); STEP_NEXT(); } while (0)
// the brackets of any other loop, each ending a stretch and guarding the
// one it goes to
#define BODY_step_guarded_open() do { MOVE_FIRST(); GUARD_STEP(CELL == 0 ? e->jump : e + 1); } while (0)
#define BODY_step_guarded_close() do { MOVE_FIRST(); GUARD_STEP(CELL != 0 ? e->jump : e + 1); } while (0)
// a walk: its passes, each where its cells fit, else on checked from the
// body's start; then on to the stretch after the loop
#define BODY_step_walk()                                                                     \
    do {                                                                                     \
        MOVE_FIRST();                                                                        \
        if (CELL != 0) {                                                                     \
            const Walk& w = walks[e->source];                                                \
            const Walked walked = walkers[e->source](cells, d, walk_terms + w.first, w, e->window); \
            d = walked.d;                                                                    \
            if (!walked.done) {                                                              \
                ip = e->position;                                                            \
                DISPATCH();                                                                  \
            }                                                                                \
        }                                                                                    \
        GUARD_STEP(e->jump);                                                                 \
    } while (0)
// a walk whose pass adds to one cell and moves on, the commonest, in the
// step itself, which a call would cost more than: its cell, amount and
// stride in the step, its window copied where no store to a cell can
// reach it
#define BODY_step_walk_add()                                              \
    do {                                                                  \
        MOVE_FIRST();                                                     \
        if (CELL != 0) {                                                  \
            const Window window = e->window;                              \
            const size_t at = delta_of(e->offset);                        \
            const uint32_t value = e->value;                              \
            const size_t stride = delta_of(e->source);                    \
            do {                                                          \
                if (!window.fits32(d)) {                                  \
                    ip = e->position;                                     \
                    DISPATCH();                                           \
                }                                                         \
                cells[d + at] = static_cast<Cell>(cells[d + at] + value); \
                d += stride;                                              \
            } while (CELL != 0);                                          \
        }                                                                 \
        GUARD_STEP(e->jump);                                              \
    } while (0)
// the passes of a loop as its paths' arithmetic, where they follow them
// and fit, from an open that has done its move
#define RUN_PATHS()                                              \
    do {                                                         \
        const PathLoop& loop = plan.path_loops[e->source];       \
        if (CELL != 0 && loop.window.fits32(d)) {                \
            run_paths(loop.paths, cells + d);                    \
        }                                                        \
    } while (0)
// a loop's passes as its paths, then a guarded open from where they leave it
#define BODY_step_paths() do { MOVE_FIRST(); RUN_PATHS(); GUARD_STEP(CELL == 0 ? e->jump : e + 1); } while (0)
// the same for a balanced loop, then its open
#define BODY_step_paths_open() do { MOVE_FIRST(); RUN_PATHS(); if (CELL == 0) { STEP_JUMP(e->jump); } STEP_NEXT(); } while (0)
// the end of the program
#define BODY_step_end() do { MOVE_FIRST(); ip = e->position; STOP(finished); } while (0)
// a pair: the first step's work, then the second's, with no dispatch
// between (steps run only for a quiet monitor, which no tick tells apart)
#define PAIR_BODY(first, second) \
    do {                         \
        WORK_##first();          \
        ++e;                     \
        BODY_##second();         \
    } while (0)

#define STEP_CASE(name, ...) CASE(name) BODY_##name();
#define PAIR_CASE(name, first, second) CASE(name) PAIR_BODY(first, second);
PLAN_STEPS(STEP_CASE)
PLAN_PAIRS(PAIR_CASE)

#undef STEP_CASE
#undef PAIR_CASE
#undef PAIR_BODY
#undef WORK_step_add
#undef BODY_step_add
#undef WORK_step_set
#undef BODY_step_set
#undef WORK_step_mul
#undef BODY_step_mul
#undef BODY_step_move
#undef BODY_step_read
#undef BODY_step_write
#undef BODY_step_dump
#undef BODY_step_scan
#undef BODY_step_seek_right
#undef BODY_step_seek_left
#undef WORK_step_open
#undef BODY_step_open
#undef WORK_step_close
#undef BODY_step_close
#undef BODY_step_guarded_open
#undef RUN_PATHS
#undef BODY_step_paths
#undef BODY_step_paths_open
#undef BODY_step_guarded_close
#undef BODY_step_walk
#undef BODY_step_walk_add
#undef BODY_step_end
#undef STEP_NEXT
#undef STEP_JUMP
#undef MOVE_FIRST
#undef AT
#undef SOURCE
#undef SEEK
