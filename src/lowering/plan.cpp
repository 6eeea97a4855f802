#include "lowering/plan.h"

#include "lowering/threaded.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

// The window of a stretch that fits nowhere on a tape of this length.
Window never_fits(const uint32_t length) {
    return Window{length, 0};
}

// The forms of a handler that the lists give; a handler with no such form
// stays itself.
#define PLAN_FORM_CASE(name, opcode) \
    case handler::opcode: return handler::name;
uint8_t proper_form(const uint8_t h) {
    switch (h) {
        PLAN_PROPER_FORMS(PLAN_FORM_CASE)
    default: return h;
    }
}

uint8_t guarded_form(const uint8_t h) {
    switch (h) {
        PLAN_GUARDED_FORMS(PLAN_FORM_CASE)
    default: return h;
    }
}

uint8_t fast_form(const uint8_t h) {
    switch (h) {
        PLAN_FAST_FORMS(PLAN_FORM_CASE)
    default: return h;
    }
}
#undef PLAN_FORM_CASE

// An instruction of the bytecode, with what its row says it does; for a
// loop bracket, the index of its partner, and for an open the loop's number
// among the opens, in the order they come. There may be an instruction per
// byte of bytecode, so it is kept small: 16 bytes.
struct Instruction {
    uint32_t position;
    uint32_t partner;
    // The size of its amount, as amount_of gives it, which may be 2^32 - 1
    // either way; or, for a bracket, which has none, its loop's number.
    uint32_t count;
    uint8_t opcode;
    Kind kind;
    bool negative;  // its amount is below 0

    Instruction(const int64_t amount, const uint32_t at, const uint8_t byte, const Kind k)
        : position(at),
          partner(0),
          count(static_cast<uint32_t>(amount < 0 ? -amount : amount)),
          opcode(byte),
          kind(k),
          negative(amount < 0) {}
    int64_t amount() const { return negative ? -int64_t{count} : int64_t{count}; }
    uint32_t loop() const { return count; }
    bool is(const Kind k) const { return kind == k; }
    bool is_bracket() const { return kind == Kind::open || kind == Kind::close; }
    bool is_control() const { return is_bracket() || kind == Kind::scan; }
    int64_t move() const { return kind == Kind::move ? amount() : 0; }
    // The cell other than the current one that it may touch (0 for none).
    int64_t touch() const { return kind == Kind::add_to || kind == Kind::subtract_from ? amount() : 0; }
    // Whether it may change the current cell, or with a transfer the one it touches.
    bool writes() const {
        return kind == Kind::change || kind == Kind::clear || kind == Kind::read || kind == Kind::add_to ||
               kind == Kind::subtract_from;
    }
    uint32_t end() const { return position + 1 + operand_width(opcode); }
};
static_assert(sizeof(Instruction) == 16, "an instruction is kept small");

// How many instructions parse finds, counted first so that their list is
// made at its size.
uint32_t instructions_in(const uint8_t* const code, const uint32_t size) {
    uint32_t count = 0;
    for (uint32_t at = 0; at < size && size - at > operand_width(code[at]); at += 1 + operand_width(code[at])) {
        ++count;
    }
    return count;
}

// How many loops there are, and how deep they nest.
struct Nesting {
    uint32_t loops = 0;
    uint32_t depth = 0;
};

// The instructions in order, up to the end or a cut instruction, and their
// nesting; false when the brackets do not pair into loops whose jumps are
// each other's.
bool parse(const uint8_t* const code, const uint32_t size, std::vector<Instruction>& out, Nesting& nesting) {
    out.reserve(instructions_in(code, size));
    struct Open {
        uint32_t k;
        uint32_t operand;
    };
    std::vector<Open> open;
    for (uint32_t at = 0; at < size;) {
        const OpcodeInfo& info = info_of(code[at]);
        if (size - at <= info.width) {
            break;  // cut: it stops the run, as the last instruction
        }
        const uint32_t operand = load_operand(code + at + 1, info.width);
        const uint32_t k = static_cast<uint32_t>(out.size());
        Instruction instruction(amount_of(info, operand), at, code[at], info.kind);
        if (instruction.is(Kind::open)) {
            instruction.count = nesting.loops++;
            open.push_back({k, operand});
            nesting.depth = std::max(nesting.depth, static_cast<uint32_t>(open.size()));
        } else if (instruction.is(Kind::close)) {
            if (open.empty()) {
                return false;
            }
            Instruction& opener = out[open.back().k];
            if (open.back().operand != instruction.end() || operand != at - opener.end()) {
                return false;
            }
            opener.partner = k;
            instruction.partner = open.back().k;
            open.pop_back();
        }
        at = instruction.end();
        out.push_back(instruction);
    }
    return open.empty();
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
        at(offset + i.touch());
        offset += i.move();
        at(offset);
    }
    // A loop that returns to its start, run from here.
    void include(const Reach& loop) {
        at(offset + loop.lowest);
        at(offset + loop.highest);
    }
    Window window(const uint32_t length) const {
        const int64_t span = highest - lowest;
        if (span > int64_t{length} - 1) {
            return never_fits(length);
        }
        return Window{static_cast<uint32_t>(-lowest), static_cast<uint32_t>(length - 1 - span)};
    }
};

// For each loop, by its number, whether it returns to the cell it started
// on with no scan inside, and then its reach; one pass, inner loops first.
struct Loops {
    std::vector<bool> balanced;
    std::vector<Reach> reach;
    uint32_t depth;  // of the deepest, for the passes that keep a list of the open ones
};

Loops loops_of(const std::vector<Instruction>& code, const Nesting nesting) {
    Loops loops{std::vector<bool>(nesting.loops, false), std::vector<Reach>(nesting.loops), nesting.depth};
    // The open loops' numbers, innermost last; each one's reach so far, and
    // whether it is balanced so far, is kept in its place in loops.
    std::vector<uint32_t> open;
    open.reserve(nesting.depth);
    for (const Instruction& i : code) {
        if (i.is(Kind::open)) {
            open.push_back(i.loop());
            loops.balanced[i.loop()] = true;
            continue;
        }
        if (open.empty()) {
            continue;
        }
        const uint32_t inner = open.back();
        if (i.is(Kind::close)) {
            open.pop_back();
            const Reach& done = loops.reach[inner];
            const bool balanced = loops.balanced[inner] && done.offset == 0;
            loops.balanced[inner] = balanced;
            if (!open.empty()) {
                loops.balanced[open.back()] = loops.balanced[open.back()] && balanced;
                loops.reach[open.back()].include(done);
            }
        } else if (i.is(Kind::scan)) {
            loops.balanced[inner] = false;
        } else {
            loops.reach[inner].step(i);
        }
    }
    return loops;
}

// A straight stretch of code, from its first instruction to the control
// instruction that ends it (or the end of the code), and the cells it
// reaches.
struct Stretch {
    uint32_t start;
    uint32_t end;
    Reach reach;
};

struct Analysis {
    std::vector<Instruction> code;
    bool structured;
    std::vector<bool> guarded;    // per instruction: a control instruction that ends a stretch
    std::vector<Stretch> stretches;
    TapeShape tape;
};

// The stretches of structured code: a balanced loop lies inside the
// stretch around it with the reach of the whole loop; every other control
// instruction ends the stretch and guards the next.
void find_stretches(Analysis& a, const Loops& loops) {
    const std::vector<Instruction>& code = a.code;
    const uint32_t size = static_cast<uint32_t>(code.size());
    Stretch stretch{0, 0, {}};
    for (uint32_t k = 0; k < size; ++k) {
        const Instruction& i = code[k];
        if (i.is(Kind::open) && loops.balanced[i.loop()]) {
            stretch.reach.include(loops.reach[i.loop()]);
            k = i.partner;
        } else if (i.is_control()) {
            stretch.end = k;
            a.stretches.push_back(stretch);
            stretch = Stretch{k + 1, 0, {}};
            a.guarded[k] = true;
        } else {
            stretch.reach.step(i);
        }
    }
    stretch.end = size;
    a.stretches.push_back(stretch);
}

Analysis analyse(const uint8_t* const code, const uint32_t size, const TapeShape tape) {
    Analysis a{{}, false, {}, {}, tape};
    Nesting nesting;
    a.structured = parse(code, size, a.code, nesting);
    if (!a.structured) {
        return a;
    }
    a.guarded.assign(a.code.size(), false);
    const Loops loops = loops_of(a.code, nesting);
    find_stretches(a, loops);
    return a;
}

// Every position's handler with every move checked: a bracket of a proper
// loop in its proper form, a control instruction that ends a stretch in its
// guarded form.
void lower_checked(const Analysis& a, Plan& plan) {
    if (!a.structured) {
        return;
    }
    for (size_t k = 0; k < a.code.size(); ++k) {
        uint8_t& h = plan.checked[a.code[k].position];
        h = a.guarded[k] ? guarded_form(h) : proper_form(h);
    }
}

// The switch form's fast bytes: inside stretches, the unchecked forms.
void lower_fast(const Analysis& a, Plan& plan) {
    plan.fast = plan.checked;
    if (!a.structured) {
        return;
    }
    for (const Instruction& i : a.code) {
        plan.fast[i.position] = fast_form(plan.fast[i.position]);
    }
}

// The switch form's windows, each at the position where its stretch starts.
// The instructions are let go first: beside the windows they would be most
// of the memory that planning takes.
void lower_windows(Analysis& a, const uint32_t size, Plan& plan) {
    std::vector<uint32_t> starts(a.stretches.size());
    for (size_t s = 0; s < starts.size(); ++s) {
        const uint32_t start = a.stretches[s].start;
        starts[s] = start < a.code.size() ? a.code[start].position : size;
    }
    std::vector<Instruction>().swap(a.code);
    plan.windows.assign(size + size_t{1}, never_fits(a.tape.length));
    for (size_t s = 0; s < starts.size(); ++s) {
        plan.windows[starts[s]] = a.stretches[s].reach.window(a.tape.length);
    }
}

}  // namespace

Plan plan_run(const uint8_t* const code, const uint32_t size, const Dispatch form, const TapeShape tape) {
    // Only the last widest_operand positions can start an instruction that
    // the end cuts, one bit of cut_mask each.
    constexpr uint32_t widest = widest_operand();
    static_assert(widest <= 8, "a cut instruction's position is a bit of cut_mask");
    Analysis a = analyse(code, size, tape);
    Plan plan{std::vector<uint8_t>(size + size_t{1}, handler::nul), {}, {},
              size > widest ? size - widest : 0, 0, a.structured, {}, {}, {}, {}, {}};
    for (uint32_t k = 0; k < size; ++k) {
        plan.checked[k] = handler_of(code[k]);
    }
    for (uint32_t k = plan.tail; k < size; ++k) {
        if (size - k <= operand_width(code[k])) {
            plan.checked[k] = handler::nul;
            plan.cut_mask = static_cast<uint8_t>(plan.cut_mask | 1u << (k - plan.tail));
        }
    }
    lower_checked(a, plan);
    if (form == Dispatch::switch_table) {
        lower_fast(a, plan);
        lower_windows(a, size, plan);
    } else if (a.structured) {
        // the analysis has given the checked form its guards; the steps
        // come from the tree, beside which its instructions would be most
        // of the memory that lowering takes
        a = Analysis{};
        lower_threaded(code, size, tape, plan);
    }
    return plan;
}
