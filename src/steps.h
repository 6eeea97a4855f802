// The step handlers of the threaded form, included into its body in
// interpreter.h. e is the step being run; a step's instructions tick one by
// one, the folded move first, so that a monitor sees the same run as in the
// checked form. Steps run only inside stretches the guard found on the tape.

// the folded move, if any, then the instruction's own tick
#define STEP_BEGIN()                \
    if (e->moved_at != no_move) {   \
        TICK_AT(e->moved_at);       \
    }                               \
    d += delta_of(e->move); \
    TICK_AT(e->position)
#define STEP_NEXT() \
    ++e;            \
    goto* e->handler
#define STEP_JUMP(to) \
    e = (to);         \
    goto* e->handler

// C += n (modulo 256)
op_step_add: STEP_BEGIN(); CELL = static_cast<uint8_t>(CELL + e->operand); STEP_NEXT();
// C = 0
op_step_clear: STEP_BEGIN(); CELL = 0; STEP_NEXT();
// write C
op_step_write: STEP_BEGIN(); monitor.put(CELL); STEP_NEXT();
// nothing
op_step_nothing: STEP_BEGIN(); STEP_NEXT();
// D += n, a move with nothing to fold into
op_step_move: TICK_AT(e->position); d += delta_of(e->move); STEP_NEXT();
// NUL: nothing, unless it marks the end or stands for a cut instruction
op_step_nul:
    STEP_BEGIN();
    ip = e->position;
    if (ip >= plan.tail) {
        if (ip >= size) {
            STOP(finished);
        }
        if ((plan.cut_mask >> (ip - plan.tail)) & 1) {
            STOP(truncated);
        }
    }
    STEP_NEXT();
// cell at D + n += C or -= C, then C = 0
op_step_transfer_add:
    STEP_BEGIN();
    fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), false);
    STEP_NEXT();
op_step_transfer_sub:
    STEP_BEGIN();
    fast_transfer(cells, d, delta_of(static_cast<int32_t>(e->operand)), true);
    STEP_NEXT();
// a proper loop's brackets, jumping to steps
op_step_open: STEP_BEGIN(); if (CELL == 0) { STEP_JUMP(e->target); } STEP_NEXT();
op_step_close: STEP_BEGIN(); if (CELL != 0) { STEP_JUMP(e->target); } STEP_NEXT();
// the brackets that end stretches, guarding the one they go to: the step
// after them is the body's start for an open and the way out for a close
op_step_guarded_open: STEP_BEGIN(); GUARD_STEP(CELL == 0 ? e->target : e + 1);
op_step_guarded_close: STEP_BEGIN(); GUARD_STEP(CELL != 0 ? e->target : e + 1);
// a scan, every step checked; one of step 0 on a non-zero cell repeats
op_step_scan:
    STEP_BEGIN();
    ip = e->position;
    if (e->operand == 0 && CELL != 0) {
        goto* e->handler;
    }
    if (!scan(cells, d, delta_of(static_cast<int32_t>(e->operand)))) {
        STOP(off_tape);
    }
    GUARD_STEP(e + 1);

// a loop that adds factor * C to cells about it and clears C: as one step
// for a quiet monitor, else as the loop's open
op_step_multiply:
    STEP_BEGIN();
    if constexpr (is_quiet<Monitor>::value) {
        const uint8_t c = CELL;
        for (const Product* term = products + e->operand; term->factor != 0; ++term) {
            add_product(cells, d, *term, c);
        }
        CELL = 0;
        STEP_JUMP(e->target);
    }
    if (CELL == 0) {
        STEP_JUMP(e->target);
    }
    STEP_NEXT();
// the same with two terms
op_step_multiply2:
    STEP_BEGIN();
    if constexpr (is_quiet<Monitor>::value) {
        const Product* const terms = products + e->operand;
        const uint8_t c = CELL;
        add_product(cells, d, terms[0], c);
        add_product(cells, d, terms[1], c);
        CELL = 0;
        STEP_JUMP(e->target);
    }
    if (CELL == 0) {
        STEP_JUMP(e->target);
    }
    STEP_NEXT();

#undef STEP_BEGIN
#undef STEP_NEXT
#undef STEP_JUMP
