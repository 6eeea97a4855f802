// The switch form's unchecked handlers, included into its body in
// interpreter.h after handlers.h: the moves and transfers of a stretch whose
// whole reach the guard before it found on the tape. The threaded form runs
// steps there instead (steps.h).

// D += 1, D -= 1
CASE(fast_right) ++d; NEXT(0);
CASE(fast_left) --d; NEXT(0);
// D += n, D -= n: 32, 16 and 8-bit counts
CASE(fast_right32) d += OPERAND(uint32_t); NEXT(4);
CASE(fast_left32) d -= OPERAND(uint32_t); NEXT(4);
CASE(fast_right16) d += OPERAND(uint16_t); NEXT(2);
CASE(fast_left16) d -= OPERAND(uint16_t); NEXT(2);
CASE(fast_right8) d += OPERAND(uint8_t); NEXT(1);
CASE(fast_left8) d -= OPERAND(uint8_t); NEXT(1);
// cell at D + 1 += C, then C = 0
CASE(fast_transfer) fast_transfer(cells, d, 1, false); NEXT(0);
// cell at D + n += C, D - n += C, D + n -= C, D - n -= C; then C = 0
CASE(fast_add_right) fast_transfer(cells, d, OPERAND(uint8_t), false); NEXT(1);
CASE(fast_add_left) fast_transfer(cells, d, -size_t{OPERAND(uint8_t)}, false); NEXT(1);
CASE(fast_sub_right) fast_transfer(cells, d, OPERAND(uint8_t), true); NEXT(1);
CASE(fast_sub_left) fast_transfer(cells, d, -size_t{OPERAND(uint8_t)}, true); NEXT(1);
