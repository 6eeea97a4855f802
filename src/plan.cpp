/*
 * Turns bytecode into a plan for running it: a handler for every byte position, the tape room each
 * straight stretch needs, and a list of steps. plan_run first picks handlers byte by byte, which
 * works for any input. If parse then finds that the brackets pair up, plan_structured measures the
 * stretches and rewrites the handlers in them, and plan_steps builds the steps from those
 * rewritten handlers, so the two must run in that order. Positions are byte offsets into the
 * bytecode, while partners and loop tables use indices into the parsed instructions.
 */
#include "plan.h"

#include <algorithm>

namespace {

// In the form that Reach::window() builds, this allows one start, cell tape_size, which is just
// past the tape, so no start on the tape fits it.
constexpr Window never_fits{tape_size, 0};

bool is_opcode(const uint8_t byte) {
    for (const OpcodeInfo& info : opcode_table) {
        if (info.byte == byte) {
            return true;
        }
    }
    return false;
}

// An opcode without a fast form comes back unchanged, as in the two functions below, so the forms
// can be applied one after the other.
uint8_t fast_form(const uint8_t opcode) {
    switch (opcode) {
#define PLAN_FAST_CASE(name, byte, opcode) \
    case opcode: return handler::name;
        PLAN_FAST_FORMS(PLAN_FAST_CASE)
#undef PLAN_FAST_CASE
    default: return opcode;
    }
}

uint8_t proper_form(const uint8_t opcode) {
    switch (opcode) {
#define PLAN_PROPER_CASE(name, byte, opcode) \
    case opcode: return handler::name;
        PLAN_PROPER_FORMS(PLAN_PROPER_CASE)
#undef PLAN_PROPER_CASE
    default: return opcode;
    }
}

uint8_t guarded_form(const uint8_t opcode) {
    switch (opcode) {
#define PLAN_GUARDED_CASE(name, byte, opcode) \
    case opcode: return handler::name;
        PLAN_GUARDED_FORMS(PLAN_GUARDED_CASE)
#undef PLAN_GUARDED_CASE
    default: return opcode;
    }
}

// An instruction of the bytecode, with the index of its partner for a
// loop bracket.
struct Instruction {
    uint32_t position;
    uint8_t opcode;
    uint32_t operand;
    // An index into the parsed instructions, not a position; it stays 0 for anything but a
    // bracket.
    size_t partner;
};

bool is_open(const uint8_t opcode) {
    return opcode == op::open16 || opcode == op::open32;
}

bool is_close(const uint8_t opcode) {
    return opcode == op::close8 || opcode == op::close16 || opcode == op::close32;
}

bool is_scan(const uint8_t opcode) {
    return opcode == op::scan_left || opcode == op::scan_right;
}

// The instructions in order, up to the end or a cut instruction; false when
// the brackets do not pair into loops whose jumps are each other's.
bool parse(const uint8_t* const code, const uint32_t size, std::vector<Instruction>& out) {
    std::vector<size_t> open;
    for (uint32_t at = 0; at < size;) {
        const uint8_t opcode = code[at];
        const uint32_t width = operand_width(opcode);
        if (size - at <= width) {
            break;  // cut: it stops the run, as the last instruction
        }
        Instruction instruction{at, opcode, load_operand(code + at + 1, width), 0};
        const uint32_t next = at + 1 + width;
        if (is_open(opcode)) {
            open.push_back(out.size());
        } else if (is_close(opcode)) {
            if (open.empty()) {
                return false;
            }
            Instruction& opener = out[open.back()];
            const uint32_t body = opener.position + 1 + operand_width(opener.opcode);
            // The opener's operand is the absolute position after the close, the close's is the
            // distance back to the body. With an opener at 0 whose operand takes two bytes, a body
            // of one byte at 3 and a close at 4 with a one-byte operand, the opener must hold 6
            // and the close 1.
            if (opener.operand != next || instruction.operand != at - body) {
                return false;
            }
            // The close is pushed only below, so out.size() is the index it is about to get.
            opener.partner = out.size();
            instruction.partner = open.back();
            open.pop_back();
        }
        out.push_back(instruction);
        at = next;
    }
    // A loop still open at the end, or at a cut instruction, makes the whole parse fail.
    return open.empty();
}

// How far an instruction moves the data pointer, and the cell other than
// the current one that it may touch (0 for none).
int64_t move_of(const Instruction& i) {
    switch (i.opcode) {
    case op::right: return 1;
    case op::left: return -1;
    case op::right8: case op::right16: case op::right32: return i.operand;
    case op::left8: case op::left16: case op::left32: return -int64_t{i.operand};
    default: return 0;
    }
}

// An answer of 0 is the current cell itself, so step() can record it without a special case.
int64_t touch_of(const Instruction& i) {
    switch (i.opcode) {
    case op::transfer: return 1;
    case op::add_right: case op::sub_right: return i.operand;
    case op::add_left: case op::sub_left: return -int64_t{i.operand};
    default: return 0;
    }
}

// The cells a stretch or a loop reaches relative to where it starts.
struct Reach {
    int64_t offset = 0;  // where the pointer is now
    int64_t lowest = 0;
    int64_t highest = 0;

    void at(const int64_t cell) {
        lowest = std::min(lowest, cell);
        highest = std::max(highest, cell);
    }
    void step(const Instruction& i) {
        at(offset + touch_of(i));
        offset += move_of(i);
        at(offset);
    }
    // A loop that returns to its start, run from here.
    void include(const Reach& loop) {
        // The pointer is left alone, since the loop ends where it began; only the extremes widen.
        // From offset 2, a loop reaching -1 to 3 records cells 1 and 5.
        at(offset + loop.lowest);
        at(offset + loop.highest);
    }
    // The lowest cell a stretch may start on, and how many cells beyond it the start may still
    // lie. For a reach of -2 to 3 the span is 5, giving {2, tape_size - 6}: starts from cell 2 to
    // cell tape_size - 4, whose highest reach is the tape's last cell.
    Window window() const {
        const int64_t span = highest - lowest;
        // Without this test the subtraction below would go negative and wrap to a huge count of
        // allowed starts.
        if (span > int64_t{tape_size} - 1) {
            return never_fits;
        }
        return Window{static_cast<uint32_t>(-lowest), static_cast<uint32_t>(tape_size - 1 - span)};
    }
};

// For each loop open, whether the loop returns to the cell it started on
// with no scan inside, and then its reach; one pass, inner loops first.
struct Loops {
    std::vector<bool> balanced;
    std::vector<Reach> reach;
};

Loops loops_of(const std::vector<Instruction>& code) {
    Loops loops{std::vector<bool>(code.size(), false), std::vector<Reach>(code.size())};
    struct Frame {
        size_t open;
        Reach reach;
        bool balanced;
    };
    std::vector<Frame> frames;
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction& i = code[k];
        if (is_open(i.opcode)) {
            frames.push_back({k, {}, true});
        } else if (frames.empty()) {
            // Instructions outside any loop belong to no frame; plan_structured measures those
            // itself.
            continue;
        } else if (is_close(i.opcode)) {
            const Frame done = frames.back();
            frames.pop_back();
            const bool balanced = done.balanced && done.reach.offset == 0;
            loops.balanced[done.open] = balanced;
            loops.reach[done.open] = done.reach;
            if (!frames.empty()) {
                // One unbalanced inner loop makes every loop around it unbalanced. The reach
                // included next is then meaningless for the outer loop, which does no harm as
                // reaches are read only for balanced loops.
                frames.back().balanced = frames.back().balanced && balanced;
                frames.back().reach.include(done.reach);
            }
        } else if (is_scan(i.opcode)) {
            // How far a scan goes depends on the tape, so no offset after it can be known here.
            frames.back().balanced = false;
        } else {
            frames.back().reach.step(i);
        }
    }
    return loops;
}

void plan_structured(const std::vector<Instruction>& code, const uint32_t size, Plan& plan) {
    const Loops loops = loops_of(code);
    size_t start = 0;  // the first instruction of the stretch being measured
    Reach reach;
    const auto end_stretch = [&](const size_t next) {
        // Windows are stored only at the position where a stretch starts; other positions keep
        // never_fits. Two brackets in a row leave an empty stretch, whose window, at the second
        // bracket, is the whole tape.
        plan.windows[start < code.size() ? code[start].position : size] = reach.window();
        start = next;
        reach = Reach{};
    };
    // Brackets of unbalanced loops and scans get the same guarded handler in both tables, as no
    // window covers where they leave the pointer.
    const auto guard = [&](const Instruction& i) {
        plan.fast[i.position] = plan.checked[i.position] = guarded_form(i.opcode);
    };
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction& i = code[k];
        if (is_open(i.opcode) && loops.balanced[k]) {
            // A balanced loop is measured as part of the stretch around it, however many passes it
            // makes, since each pass starts on the same cell. Its reach counts even if the loop
            // turns out not to run.
            reach.include(loops.reach[k]);
            // Loops inside a balanced loop are balanced too, so one sweep from bracket to bracket
            // settles them all, and the walk then goes on after the close. Both tables get the
            // proper brackets, but only the fast one gets the fast forms.
            for (size_t inner = k; inner <= i.partner; ++inner) {
                const uint32_t at = code[inner].position;
                plan.fast[at] = fast_form(proper_form(plan.fast[at]));
                plan.checked[at] = proper_form(plan.checked[at]);
            }
            k = i.partner;
        } else if (is_open(i.opcode) || is_close(i.opcode) || is_scan(i.opcode)) {
            // The bracket or scan belongs to neither stretch: the one before it closes here and
            // the next begins with the instruction after it.
            end_stretch(k + 1);
            guard(i);
        } else {
            reach.step(i);
            plan.fast[i.position] = fast_form(plan.fast[i.position]);
        }
    }
    end_stretch(code.size());
}

bool is_cell_change(const uint8_t opcode) {
    switch (opcode) {
    case op::plus: case op::minus: case op::add8: case op::add16: case op::add32:
    case op::sub8: case op::sub16: case op::sub32: return true;
    default: return false;
    }
}

bool is_move(const uint8_t opcode) {
    switch (opcode) {
    case op::right: case op::left: case op::right8: case op::left8:
    case op::right16: case op::left16: case op::right32: case op::left32: return true;
    default: return false;
    }
}

// The change modulo 256, so a subtraction becomes an addition: subtracting 3 gives 253, and adding
// 300 gives 44.
uint8_t cell_change(const Instruction& i) {
    switch (i.opcode) {
    case op::plus: return 1;
    case op::minus: return 255;
    case op::add8: case op::add16: case op::add32: return static_cast<uint8_t>(i.operand);
    default: return static_cast<uint8_t>(0u - i.operand);  // the subtractions
    }
}

// The step of one instruction, its move not yet folded in.
Step step_of(const Instruction& i, const std::vector<Instruction>& code, const uint8_t dispatched) {
    Step s{step::step_nothing, 0, 0, 0, i.position, no_move};
    const auto body_of = [&](const Instruction& open) {
        return open.position + 1 + operand_width(open.opcode);
    };
    // The cases match the handlers plan_structured left in plan.fast, not the raw opcodes; a
    // bracket that had not been rewritten would fall through to step_nothing.
    switch (dispatched) {
    case op::plus: case op::minus: case op::add8: case op::add16: case op::add32:
    case op::sub8: case op::sub16: case op::sub32:
        s.handler = step::step_add;
        s.operand = cell_change(i);
        break;
    case op::clear: s.handler = step::step_clear; break;
    case op::write: s.handler = step::step_write; break;
    case op::nul: s.handler = step::step_nul; break;
    case handler::fast_transfer: case handler::fast_add_right: case handler::fast_add_left:
        s.handler = step::step_transfer_add;
        // A cell to the left wraps as unsigned: 2 cells left is stored as 4294967294, which is -2
        // again when read as a signed 32-bit value.
        s.operand = static_cast<uint32_t>(touch_of(i));
        break;
    case handler::fast_sub_right: case handler::fast_sub_left:
        s.handler = step::step_transfer_sub;
        s.operand = static_cast<uint32_t>(touch_of(i));
        break;
    case handler::proper_open16: case handler::proper_open32: s.handler = step::step_open; break;
    case handler::proper_close8: case handler::proper_close16: case handler::proper_close32:
        s.handler = step::step_close;
        break;
    case handler::guarded_open16: case handler::guarded_open32: s.handler = step::step_guarded_open; break;
    case handler::guarded_close8: case handler::guarded_close16: case handler::guarded_close32:
        s.handler = step::step_guarded_close;
        break;
    case handler::guarded_scan_left: case handler::guarded_scan_right:
        s.handler = step::step_scan;
        s.operand = static_cast<uint32_t>(i.opcode == op::scan_left ? -int64_t{i.operand} : int64_t{i.operand});
        break;
    default: break;  // ',' and the bytes that are no instruction
    }
    // A bracket's target is a position until plan_steps resolves it.
    if (is_open(i.opcode)) {
        s.target = i.operand;
    } else if (is_close(i.opcode)) {
        s.target = body_of(code[i.partner]);
    }
    return s;
}

// For a loop from open to its close: the terms of its multiply step, or
// none when the loop is no such loop.
std::vector<Product> multiply_terms(const std::vector<Instruction>& code, const size_t open) {
    // Changes are gathered by their offset from the loop's own cell. For [ - > + + > + < < ] they
    // are 255 at 0, 1 twice at 1, and 1 at 2, which merge into the terms {1, 2} and {2, 1};
    // starting from 5, the loop adds 10 and 5 to those cells.
    std::vector<std::pair<int64_t, uint32_t>> changes;  // offset, change
    int64_t offset = 0;
    for (size_t k = open + 1; k < code[open].partner; ++k) {
        const Instruction& i = code[k];
        if (is_move(i.opcode)) {
            offset += move_of(i);
        } else if (is_cell_change(i.opcode)) {
            changes.push_back({offset, cell_change(i)});
        } else {
            // Anything else in the body, an inner loop or a write included, rules the loop out.
            return {};
        }
    }
    if (offset != 0) {
        return {};
    }
    std::vector<Product> terms;
    uint32_t own = 0;
    for (const auto& change : changes) {
        const int64_t at = change.first;
        if (at == 0) {
            own = (own + change.second) & 0xFF;
            continue;
        }
        const auto same = std::find_if(terms.begin(), terms.end(), [at](const Product& t) { return t.offset == at; });
        if (same == terms.end()) {
            terms.push_back({static_cast<int32_t>(at), change.second});
        } else {
            same->factor = (same->factor + change.second) & 0xFF;
        }
    }
    // The loop's own cell must lose exactly 1 a pass, so that the passes number its starting value
    // and each factor can be multiplied by it.
    if (own != 0xFF) {
        return {};
    }
    // A term of factor 0 adds nothing; 0 ends a run of terms in the plan.
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const Product& t) { return t.factor == 0; }),
                terms.end());
    // This may be empty for a loop that did match, such as [ - ], which then stays an ordinary
    // loop in plan_steps.
    return terms;
}

bool jumps(const uint8_t handler) {
    switch (handler) {
    case step::step_open: case step::step_close: case step::step_multiply: case step::step_multiply2:
    case step::step_guarded_open: case step::step_guarded_close: return true;
    default: return false;
    }
}

// The steps of structured bytecode, each move folded into the instruction
// after it unless that is a scan of stride 0 or another move. No move is
// followed by a jump's destination: those follow loop brackets.
void plan_steps(const std::vector<Instruction>& code, const uint32_t size, Plan& plan) {
    plan.step_at.assign(size + size_t{1}, 0);
    const Instruction* pending = nullptr;
    const auto emit = [&](Step s) {
        if (pending != nullptr) {
            s.move = static_cast<int32_t>(move_of(*pending));
            s.moved_at = pending->position;
            // The move's position leads to the step that absorbed it, so a jump to the move lands
            // on that step and still makes the move.
            plan.step_at[pending->position] = static_cast<uint32_t>(plan.steps.size());
            pending = nullptr;
        }
        plan.step_at[s.position] = static_cast<uint32_t>(plan.steps.size());
        plan.steps.push_back(s);
    };
    const auto flush = [&] {
        if (pending != nullptr) {
            const Instruction& move = *pending;
            pending = nullptr;
            emit(Step{step::step_move, static_cast<int32_t>(move_of(move)), 0, 0, move.position, no_move});
        }
    };
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction& i = code[k];
        if (is_move(i.opcode)) {
            // Of two moves in a row, the first becomes a step of its own and only the second waits
            // to be folded: right 3, right 2, plus gives a move of 3, then an add with a move of
            // 2.
            flush();
            pending = &i;
            continue;
        }
        if (is_scan(i.opcode) && i.operand == 0) {
            flush();
        }
        Step s = step_of(i, code, plan.fast[i.position]);
        if (s.handler == step::step_open) {
            const std::vector<Product> terms = multiply_terms(code, k);
            // The step keeps the target of the open it replaces, the position after the loop, and
            // the body's steps are still emitted behind it. The operand is the index of its first
            // term in plan.products, where a term of factor 0 closes the run.
            if (!terms.empty()) {
                s.handler = terms.size() == 2 ? step::step_multiply2 : step::step_multiply;
                s.operand = static_cast<uint32_t>(plan.products.size());
                plan.products.insert(plan.products.end(), terms.begin(), terms.end());
                plan.products.push_back({0, 0});
            }
        }
        emit(s);
    }
    // The end, or the cut instruction that the parse stopped at.
    const uint32_t end = code.empty() ? 0 : code.back().position + 1 + operand_width(code.back().opcode);
    // This also takes up a move left pending by the last instruction, and gives loops that close
    // at the very end a step to jump to.
    emit(Step{step::step_nul, 0, 0, 0, end, no_move});
    // Targets can be turned from positions into step indices only now, as an open jumps forward to
    // a step that did not exist when it was emitted.
    for (Step& s : plan.steps) {
        if (jumps(s.handler)) {
            s.target = plan.step_at[s.target];
        }
    }
}

}  // namespace

// Tables have one entry more than the bytecode, so the position just past its end is a valid
// index. When the brackets do not pair, the plan keeps the byte-by-byte handlers, every window
// stays never_fits and there are no steps.
Plan plan_run(const uint8_t* const code, const uint32_t size) {
    Plan plan{std::vector<uint8_t>(size + size_t{1}, 0), {}, std::vector<Window>(size + size_t{1}, never_fits),
              size > 4 ? size - 4 : 0, 0, false, {}, {}, {}};
    // Every byte gets a handler as if an instruction started there, operand bytes included; a byte
    // that is no opcode is treated as a comma.
    for (uint32_t k = 0; k < size; ++k) {
        plan.fast[k] = is_opcode(code[k]) ? code[k] : uint8_t{op::comma};
    }
    for (uint32_t k = plan.tail; k < size; ++k) {
        // An instruction needs its opcode and its whole operand. With size 10 the tail starts at
        // 6, and a byte at 8 with a two-byte operand has only 2 of the 3 bytes it needs, so it
        // becomes nul and sets bit 2 of the mask.
        if (size - k <= operand_width(code[k])) {
            plan.fast[k] = op::nul;
            plan.cut_mask = static_cast<uint8_t>(plan.cut_mask | 1u << (k - plan.tail));
        }
    }
    // Copied after the cut instructions are marked, so both tables stop at them, and before
    // plan_structured makes the two differ.
    plan.checked = plan.fast;
    std::vector<Instruction> instructions;
    plan.structured = parse(code, size, instructions);
    if (plan.structured) {
        plan_structured(instructions, size, plan);
        plan_steps(instructions, size, plan);
    }
    return plan;
}
