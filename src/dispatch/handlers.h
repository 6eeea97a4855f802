// The handlers of the interpreter loop, written once and included into the
// body of each dispatch form in interpreter.h, which says what CASE, NEXT,
// DISPATCH, STOP, JUMP, JUMP_BACK, GUARD, SCAN, STOP_AT_END_OR_CUT, READ, DUMP,
// CELL and OPERAND do there.
//
// Invariant: d < tape_length, so CELL is always on the tape, and every operand
// read lies inside the bytecode. These handlers keep d there by testing each
// move; the switch form's fast ones (fast_handlers.h) run only inside a
// stretch whose whole reach the guard before it found on the tape.

// C += 1, C -= 1
CASE(plus) ++CELL; NEXT(0);
CASE(minus) --CELL; NEXT(0);
// D += 1, D -= 1
CASE(right) if (d == tape_length - 1) { STOP(off_tape); } ++d; NEXT(0);
CASE(left) if (d == 0) { STOP(off_tape); } --d; NEXT(0);
// write C
CASE(write) monitor.put(static_cast<uint8_t>(CELL)); NEXT(0);
// if C == 0 jump to the target, else enter the body
CASE(open32) if (CELL == 0) { JUMP(OPERAND(uint32_t)); } NEXT(4);
CASE(open16) if (CELL == 0) { JUMP(OPERAND(uint16_t)); } NEXT(2);
// if C != 0 jump back to the body's start, else leave the loop; a distance
// beyond the close's own position wraps modulo 2^32, possibly back into
// the bytecode
CASE(close32) if (CELL != 0) { JUMP_BACK(OPERAND(uint32_t)); } NEXT(4);
CASE(close16) if (CELL != 0) { JUMP_BACK(OPERAND(uint16_t)); } NEXT(2);
CASE(close8) if (CELL != 0) { JUMP_BACK(OPERAND(uint8_t)); } NEXT(1);
// the same inside a stretch, where the loops are proper
CASE(proper_open32) if (CELL == 0) { ip = OPERAND(uint32_t); DISPATCH(); } NEXT(4);
CASE(proper_open16) if (CELL == 0) { ip = OPERAND(uint16_t); DISPATCH(); } NEXT(2);
CASE(proper_close32) if (CELL != 0) { ip -= OPERAND(uint32_t); DISPATCH(); } NEXT(4);
CASE(proper_close16) if (CELL != 0) { ip -= OPERAND(uint16_t); DISPATCH(); } NEXT(2);
CASE(proper_close8) if (CELL != 0) { ip -= OPERAND(uint8_t); DISPATCH(); } NEXT(1);
// the same where a stretch ends, guarding the stretch they go to
CASE(guarded_open32) if (CELL == 0) { ip = OPERAND(uint32_t); GUARD(); } ip += 5; GUARD();
CASE(guarded_open16) if (CELL == 0) { ip = OPERAND(uint16_t); GUARD(); } ip += 3; GUARD();
CASE(guarded_close32) if (CELL != 0) { ip -= OPERAND(uint32_t); GUARD(); } ip += 5; GUARD();
CASE(guarded_close16) if (CELL != 0) { ip -= OPERAND(uint16_t); GUARD(); } ip += 3; GUARD();
CASE(guarded_close8) if (CELL != 0) { ip -= OPERAND(uint8_t); GUARD(); } ip += 2; GUARD();
// C = 0
CASE(clear) CELL = 0; NEXT(0);
// D += n, D -= n, C += n, C -= n: 32, 16 and 8-bit counts
CASE(right32) if (!move_right_wide(d, OPERAND(uint32_t), tape_length)) { STOP(off_tape); } NEXT(4);
CASE(left32) if (!move_left_wide(d, OPERAND(uint32_t))) { STOP(off_tape); } NEXT(4);
CASE(add32) CELL = static_cast<Cell>(CELL + OPERAND(uint32_t)); NEXT(4);
CASE(sub32) CELL = static_cast<Cell>(CELL - OPERAND(uint32_t)); NEXT(4);
CASE(right16) if (!move_narrow(d, OPERAND(uint16_t), tape_length)) { STOP(off_tape); } NEXT(2);
CASE(left16) if (!move_narrow(d, -size_t{OPERAND(uint16_t)}, tape_length)) { STOP(off_tape); } NEXT(2);
CASE(add16) CELL = static_cast<Cell>(CELL + OPERAND(uint16_t)); NEXT(2);
CASE(sub16) CELL = static_cast<Cell>(CELL - OPERAND(uint16_t)); NEXT(2);
CASE(right8) if (!move_narrow(d, OPERAND(uint8_t), tape_length)) { STOP(off_tape); } NEXT(1);
CASE(left8) if (!move_narrow(d, -size_t{OPERAND(uint8_t)}, tape_length)) { STOP(off_tape); } NEXT(1);
CASE(add8) CELL = static_cast<Cell>(CELL + OPERAND(uint8_t)); NEXT(1);
CASE(sub8) CELL = static_cast<Cell>(CELL - OPERAND(uint8_t)); NEXT(1);
// cell at D + 1 += C, then C = 0
CASE(transfer) if (!transfer(cells, d, 1, false, tape_length)) { STOP(off_tape); } NEXT(0);
// cell at D + n += C, D - n += C, D + n -= C, D - n -= C; then C = 0
CASE(add_right) if (!transfer(cells, d, OPERAND(uint8_t), false, tape_length)) { STOP(off_tape); } NEXT(1);
CASE(add_left) if (!transfer(cells, d, -size_t{OPERAND(uint8_t)}, false, tape_length)) { STOP(off_tape); } NEXT(1);
CASE(sub_right) if (!transfer(cells, d, OPERAND(uint8_t), true, tape_length)) { STOP(off_tape); } NEXT(1);
CASE(sub_left) if (!transfer(cells, d, -size_t{OPERAND(uint8_t)}, true, tape_length)) { STOP(off_tape); } NEXT(1);
// while C != 0: D -= n, and while C != 0: D += n; every step is checked
CASE(scan_left) SCAN(OPERAND(uint8_t), -size_t{OPERAND(uint8_t)}, DISPATCH()); NEXT(1);
CASE(scan_right) SCAN(OPERAND(uint8_t), OPERAND(uint8_t), DISPATCH()); NEXT(1);
CASE(guarded_scan_left) SCAN(OPERAND(uint8_t), -size_t{OPERAND(uint8_t)}, DISPATCH()); ip += 2; GUARD();
CASE(guarded_scan_right) SCAN(OPERAND(uint8_t), OPERAND(uint8_t), DISPATCH()); ip += 2; GUARD();
// NUL: nothing, unless it marks the end or stands for a cut instruction
CASE(nul) STOP_AT_END_OR_CUT(ip); NEXT(0);
// C = the next byte of input, where the monitor has input; else nothing
CASE(comma) READ(); NEXT(0);
// show D and the cells about it, where the monitor has a dump; else nothing
CASE(dump) DUMP(); NEXT(0);
// every byte that is no instruction: nothing
CASE(no_opcode) NEXT(0);
