#include "lowering/plan.h"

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

// Bounds that keep the analysis of a loop small: the cells a pass may
// write, the factors of a sum, the rounds that learn what the cells a
// pass sets hold as the next one starts, how deep inner loops' first
// passes are followed one inside another and how many of them, and the
// instructions followed in all.
constexpr size_t linear_cells = 32;
constexpr size_t linear_factors = 8;
constexpr int linear_rounds = 8;
constexpr int linear_peels = 8;
constexpr int linear_passes = 8;
constexpr size_t linear_work = 64;  // per instruction of the program
// The longest body, in instructions, inner loops' included, that the
// analyses of one loop as a whole follow (multiply loops, and so the inner
// loops of walks; whether an inner loop may write a cell): they then take
// a bounded time per loop whatever the nesting about it, and a multiply
// loop's inner loops, each shorter than the loop about it, are followed at
// most half as deep. A walk follows only its own body's instructions.
constexpr uint32_t analysed_body = 256;

// Whether the body of the loop opened at `open` is short enough to be
// analysed as a whole.
bool short_body(const std::vector<Instruction>& code, const size_t open) {
    return code[open].partner - open - 1 <= analysed_body;
}

// A cell's value at a point of a pass: a constant plus the values that
// cells held as the pass started, each times a factor, modulo the cell's
// range: every constant and factor is reduced by the mask of the cell's
// bits, so that two sums that are equal there compare equal. Its factors
// are held in place, so that following a pass allocates nothing.
struct Sum {
    uint32_t constant = 0;
    uint8_t count = 0;      // of factors
    bool overflow = false;  // a factor did not fit: the value is no such sum
    std::array<CellValue, linear_factors> factors{};  // by offset, none 0

    static Sum of_constant(const uint32_t value) { return Sum{value, 0, false, {}}; }
    static Sum of_cell(const int64_t at) { return Sum{0, 1, false, {CellValue{static_cast<int32_t>(at), 1}}}; }
    const CellValue* begin() const { return factors.data(); }
    const CellValue* end() const { return factors.data() + count; }
    bool is_constant() const { return count == 0; }
    bool is(const uint32_t value) const { return is_constant() && constant == value; }
    bool operator==(const Sum& other) const {
        return constant == other.constant && std::equal(begin(), end(), other.begin(), other.end(),
                                                        [](const CellValue& a, const CellValue& b) {
                                                            return a.offset == b.offset && a.value == b.value;
                                                        });
    }
    uint32_t factor_of(const int64_t at) const {
        for (const CellValue& f : *this) {
            if (f.offset == at) {
                return f.value;
            }
        }
        return 0;
    }
    // this += times * other, modulo mask + 1
    void add(const Sum& other, const uint32_t times, const uint32_t mask) {
        constant = (constant + times * other.constant) & mask;
        overflow = overflow || other.overflow;
        for (const CellValue& f : other) {
            add_factor(f.offset, times * f.value, mask);
        }
    }
    void add_factor(const int32_t at, const uint32_t unreduced, const uint32_t mask) {
        const uint32_t factor = unreduced & mask;
        CellValue* const first = factors.data();
        CellValue* it = std::lower_bound(first, first + count, at,
                                        [](const CellValue& f, const int32_t offset) { return f.offset < offset; });
        if (it == first + count || it->offset != at) {
            if (factor == 0) {
                return;
            }
            if (count == linear_factors) {
                overflow = true;
                return;
            }
            std::copy_backward(it, first + count, first + count + 1);
            *it = CellValue{at, 0};
            ++count;
        }
        it->value = (it->value + factor) & mask;
        if (it->value == 0) {
            std::copy(it + 1, first + count, it);
            --count;
        }
    }
};

// A value the analysis follows, or none where a cell's value is no such sum.
using Value = std::optional<Sum>;

// What a pass of a balanced loop does as arithmetic (plan.h, Linear), its
// cells by offset from the loop's: each effect's sum, the factors of one
// that accumulates already times the trip count's constant.
struct Effect {
    int64_t offset;
    bool accumulates;
    Sum sum;
};

struct Arithmetic {
    uint32_t trips;  // the trip count is C times this
    std::vector<CellValue> needs;
    std::vector<Effect> effects;
};

// A run of a list: the cells of a loop in LoopFacts, or none where the
// loop's cells are not known.
struct Cells {
    uint32_t first = 0;
    uint32_t count = 0;
    bool known = false;
};

// What the analysis knows of each loop, found inner loops first: the cells
// a pass of its body may write, by offset from its cell, not known for a
// loop that reads, writes, scans, does not return to its cell or writes
// more than linear_cells; the constants that every pass leaves in cells;
// and its arithmetic, where it has one, which alone outlives the analysis.
// Each loop's cells lie in one list for all, so that a loop costs no
// allocation of its own.
struct Arithmetics {
    std::vector<uint32_t> of_loop;  // per loop: its arithmetic in found, or none (no_arithmetic)
    std::vector<Arithmetic> found;

    static constexpr uint32_t no_arithmetic = 0xFFFFFFFF;
    // The arithmetic of a loop, by its number, if it has one.
    const Arithmetic* of(const uint32_t loop) const {
        const uint32_t k = of_loop[loop];
        return k == no_arithmetic ? nullptr : &found[k];
    }
};

struct LoopFacts {
    std::vector<Cells> writes;
    std::vector<int64_t> written;
    std::vector<Cells> leaves;
    std::vector<CellValue> left;
    Arithmetics arithmetics;
    size_t work;  // the instructions left that the analysis may follow, so that it stays linear
    std::vector<std::pair<int64_t, Value>> scratch;  // a pass's cells, kept for the next
    TapeShape tape;
};

// The cell at an offset in a list of them, if it is there.
const CellValue* known_at(const std::vector<CellValue>& cells, const int64_t at) {
    for (const CellValue& cell : cells) {
        if (cell.offset == at) {
            return &cell;
        }
    }
    return nullptr;
}

// A pass of a loop's body followed as sums, from its cells' values as it
// starts: those that `start` knows, and every other cell its own.
struct Symbolic {
    const std::vector<CellValue>* start;
    std::vector<std::pair<int64_t, Value>> cells;  // each cell the pass has written so far, by offset
    TapeShape tape;
    int64_t offset = 0;
    bool broken = false;

    Value value(const int64_t at) const {
        for (const auto& [cell, v] : cells) {
            if (cell == at) {
                return v;
            }
        }
        const CellValue* const known = known_at(*start, at);
        return known != nullptr ? Sum::of_constant(known->value) : Sum::of_cell(at);
    }
    // False, then and from then on, where the pass writes too many cells,
    // or one too far for a step's offset: the pass is no arithmetic.
    bool set(const int64_t at, Value v) {
        if (v && v->overflow) {
            v.reset();
        }
        for (auto& [cell, old] : cells) {
            if (cell == at) {
                old = v;
                return !broken;
            }
        }
        cells.emplace_back(at, v);
        broken = broken || cells.size() > linear_cells || at >= int64_t{tape.length} || at <= -int64_t{tape.length};
        return !broken;
    }
};

// One instruction other than a bracket; false for one that is no arithmetic.
bool follow(Symbolic& s, const Instruction& i) {
    const int64_t at = s.offset;
    switch (i.kind) {
    case Kind::nothing: return true;
    case Kind::move: s.offset += i.amount(); return true;
    case Kind::change: {
        Value v = s.value(at);
        if (v) {
            v->constant = (v->constant + static_cast<uint32_t>(i.amount())) & s.tape.all_ones;
        }
        return s.set(at, v);
    }
    case Kind::clear: return s.set(at, Sum{});
    case Kind::add_to:
    case Kind::subtract_from: {
        const Value c = s.value(at);
        Value to = s.value(at + i.touch());
        if (c && to) {
            to->add(*c, i.is(Kind::add_to) ? 1 : s.tape.all_ones, s.tape.all_ones);
        } else {
            to.reset();
        }
        return s.set(at + i.touch(), to) && s.set(at, Sum{});
    }
    default: return false;
    }
}

// An inner loop at the pass's offset, as its arithmetic where the pass
// knows enough: that its needs hold, and where the sums would be products
// of two unknowns, or it would set cells only if it runs, its counter.
bool apply(Symbolic& s, const Arithmetic& a) {
    const int64_t at = s.offset;
    const Value c = s.value(at);
    if (!c) {
        return false;
    }
    if (c->is(0)) {
        return true;  // it never runs, or has run its last pass
    }
    for (const CellValue& need : a.needs) {
        const Value v = s.value(at + need.offset);
        if (!v || !v->is(need.value)) {
            return false;
        }
    }
    std::vector<std::pair<int64_t, Value>> results;
    for (const Effect& e : a.effects) {
        Sum sum = Sum::of_constant(e.sum.constant);
        for (const CellValue& f : e.sum) {
            const Value v = s.value(at + f.offset);
            if (!v) {
                return false;
            }
            sum.add(*v, f.value, s.tape.all_ones);
        }
        if (!e.accumulates) {
            if (!c->is_constant()) {
                return false;
            }
            results.emplace_back(at + e.offset, sum);
            continue;
        }
        Value cell = s.value(at + e.offset);
        if (!cell || (!c->is_constant() && !sum.is_constant())) {
            return false;
        }
        c->is_constant() ? cell->add(sum, c->constant, s.tape.all_ones) : cell->add(*c, sum.constant, s.tape.all_ones);
        results.emplace_back(at + e.offset, cell);
    }
    // Only set fails from here on, and then for good.
    for (auto& [cell, v] : results) {
        if (!s.set(cell, std::move(v))) {
            return false;
        }
    }
    return s.set(at, Sum{});
}

bool follow_body(const std::vector<Instruction>& code, size_t open, Symbolic& s, LoopFacts& facts, int peels);

// An inner loop at the pass's offset as its arithmetic, where apply can;
// else, while its counter is known and apply cannot, its passes one by one,
// to `peels` loops of such passes inside one another and linear_passes
// passes of each.
bool follow_arithmetic(const std::vector<Instruction>& code, const size_t open, Symbolic& s, LoopFacts& facts,
                       const int peels) {
    const Arithmetic& a = *facts.arithmetics.of(code[open].loop());
    if (apply(s, a)) {
        return true;
    }
    Symbolic tried = s;
    for (int pass = 0; pass < linear_passes; ++pass) {
        const Value c = tried.value(tried.offset);
        if (peels == 0 || !c || !c->is_constant() || !follow_body(code, open, tried, facts, peels - 1)) {
            return false;
        }
        if (apply(tried, a)) {
            s.cells = std::move(tried.cells);
            return true;
        }
    }
    return false;
}

// An inner loop at the pass's offset: its arithmetic, or else what it may
// write lost and its counter 0, as every loop leaves it.
bool follow_loop(const std::vector<Instruction>& code, const size_t open, Symbolic& s, LoopFacts& facts,
                 const int peels) {
    const uint32_t loop = code[open].loop();
    const Cells writes = facts.writes[loop];
    if (!writes.known) {
        return false;
    }
    if (facts.arithmetics.of(code[open].loop()) != nullptr && follow_arithmetic(code, open, s, facts, peels)) {
        return true;
    }
    const Value c = s.value(s.offset);
    for (uint32_t w = writes.first; w < writes.first + writes.count; ++w) {
        if (!s.set(s.offset + facts.written[w], std::nullopt)) {
            return false;
        }
    }
    if (c && c->is_constant() && c->constant != 0) {
        // it runs, so its last pass leaves what every pass does
        const Cells leaves = facts.leaves[loop];
        for (uint32_t k = leaves.first; k < leaves.first + leaves.count; ++k) {
            s.set(s.offset + facts.left[k].offset, Sum::of_constant(facts.left[k].value));
        }
    }
    return s.set(s.offset, Sum{});
}

// A pass of a balanced loop's body, from the pass's offset.
bool follow_body(const std::vector<Instruction>& code, const size_t open, Symbolic& s, LoopFacts& facts,
                 const int peels) {
    const int64_t start = s.offset;
    for (size_t k = open + 1; k < code[open].partner; ++k) {
        const Instruction& i = code[k];
        if (facts.work == 0) {
            return false;
        }
        --facts.work;
        if (i.is(Kind::open)) {
            if (!follow_loop(code, k, s, facts, peels)) {
                return false;
            }
            k = i.partner;
        } else if (!follow(s, i)) {
            return false;
        }
    }
    return s.offset == start;
}

// The inverse of an odd number modulo 2^32, and so modulo every power of 2
// below: x = odd is one modulo 8, and each step of Newton's method doubles
// the bits that are right.
uint32_t inverse(const uint32_t odd) {
    uint32_t x = odd;
    for (int step = 0; step < 4; ++step) {
        x *= 2 - odd * x;
    }
    return x;
}

// The pass's arithmetic, where it has one: its own cell gains an odd
// constant; every other cell it writes ends as it started, as `start` says
// it starts, or as a sum of cells it leaves alone, which its own value may
// join once (it accumulates) and the loop's counter may join where the
// value is the last pass's (that pass starts with C = -step).
std::optional<Arithmetic> arithmetic_of(const Symbolic& s) {
    const Value own = s.value(0);
    if (!own || own->count != 1 || own->factor_of(0) != 1 || own->constant % 2 == 0) {
        return std::nullopt;
    }
    const uint32_t mask = s.tape.all_ones;
    const uint32_t step = own->constant;
    Arithmetic a{(0 - inverse(step)) & mask, {}, {}};
    const auto left_alone = [&s](const int32_t at) { return at != 0 && s.value(at) == Sum::of_cell(at); };
    for (const auto& [at, v] : s.cells) {
        const CellValue* const known = known_at(*s.start, at);
        if (at == 0 || (v && known != nullptr && v->is(known->value)) || (v && *v == Sum::of_cell(at))) {
            continue;
        }
        if (!v || known != nullptr) {
            return std::nullopt;
        }
        const uint32_t self = v->factor_of(at);
        Sum sum = *v;
        sum.add_factor(static_cast<int32_t>(at), 0 - self, mask);
        const uint32_t counter = sum.factor_of(0);
        if (self == 1) {
            const Sum times = sum;
            sum = Sum{};
            sum.add(times, a.trips, mask);
        } else if (self == 0) {
            sum.add_factor(0, 0 - counter, mask);
            sum.constant = (sum.constant - counter * step) & mask;
        } else {
            return std::nullopt;
        }
        if (!std::all_of(sum.begin(), sum.end(), [&](const CellValue& f) { return left_alone(f.offset); })) {
            return std::nullopt;
        }
        a.effects.push_back({at, self == 1, sum});
    }
    a.needs = *s.start;
    return a;
}

// A balanced loop's arithmetic, if it has one. A round that finds none
// learns the constants its pass leaves in cells, which the next pass then
// starts with, and tries again from those: the arithmetic then needs them.
// The first round's constants are what every pass leaves, the loop's leaves.
std::optional<Arithmetic> linear_loop(const std::vector<Instruction>& code, const size_t open, LoopFacts& facts) {
    std::vector<CellValue> start;
    Symbolic s{&start, std::move(facts.scratch), facts.tape, 0, false};
    std::optional<Arithmetic> a;
    Cells& leaves = facts.leaves[code[open].loop()];
    leaves = Cells{static_cast<uint32_t>(facts.left.size()), 0, true};
    for (int round = 0; round < linear_rounds; ++round) {
        s.cells.clear();
        s.offset = 0;
        if (!follow_body(code, open, s, facts, linear_peels)) {
            break;
        }
        a = arithmetic_of(s);
        const size_t known = start.size();
        for (const auto& [at, v] : s.cells) {
            if (at != 0 && v && v->is_constant() && known_at(start, at) == nullptr) {
                start.push_back({static_cast<int32_t>(at), v->constant});
                if (round == 0) {
                    facts.left.push_back(start.back());
                    ++leaves.count;
                }
            }
        }
        // What the rounds learn may make the counter's step constant, but
        // never make the counter gain its own value once.
        const Value own = s.value(0);
        if (a || !own || own->factor_of(0) != 1 || start.size() == known) {
            break;
        }
    }
    facts.scratch = std::move(s.cells);
    return a;
}

// Adds a cell to the pending cells of a loop, those from its first; none
// once there are too many.
void may_write_cell(std::vector<int64_t>& pending, Cells& cells, const int64_t at) {
    const auto first = pending.begin() + cells.first;
    if (!cells.known || std::find(first, pending.end(), at) != pending.end()) {
        return;
    }
    pending.push_back(at);
    if (pending.size() - cells.first > linear_cells) {
        cells.known = false;
    }
}

// Every loop's facts in one pass, each loop's at its close, after those of
// the loops inside it; what the lowering keeps of them, their arithmetic.
Arithmetics loop_facts(const std::vector<Instruction>& code, const Loops& loops, const TapeShape tape) {
    const size_t loops_in_all = loops.reach.size();
    LoopFacts facts{std::vector<Cells>(loops_in_all),
                    {},
                    std::vector<Cells>(loops_in_all),
                    {},
                    {std::vector<uint32_t>(loops_in_all, Arithmetics::no_arithmetic), {}},
                    linear_work * (code.size() + 1024),
                    {},
                    tape};
    // The open loops, innermost last, each with its cells so far, which lie
    // in `pending` from its first on; a close names its open as its partner.
    struct Frame {
        int64_t offset;
        Cells cells;
    };
    std::vector<Frame> frames;
    frames.reserve(loops.depth);
    std::vector<int64_t> pending;
    for (const Instruction& i : code) {
        if (i.is(Kind::open)) {
            frames.push_back({0, Cells{static_cast<uint32_t>(pending.size()), 0, true}});
            continue;
        }
        if (frames.empty()) {
            continue;
        }
        Frame& frame = frames.back();
        if (i.is(Kind::close)) {
            const size_t open = i.partner;
            const uint32_t loop = code[open].loop();
            Cells& writes = facts.writes[loop];
            writes = Cells{static_cast<uint32_t>(facts.written.size()), 0, frame.cells.known && loops.balanced[loop]};
            if (writes.known) {
                facts.written.insert(facts.written.end(), pending.begin() + frame.cells.first, pending.end());
                writes.count = static_cast<uint32_t>(facts.written.size() - writes.first);
            }
            pending.resize(frame.cells.first);
            frames.pop_back();
            if (writes.known) {
                std::optional<Arithmetic> arithmetic = linear_loop(code, open, facts);
                if (arithmetic) {
                    facts.arithmetics.of_loop[loop] = static_cast<uint32_t>(facts.arithmetics.found.size());
                    facts.arithmetics.found.push_back(std::move(*arithmetic));
                }
            }
            if (!frames.empty()) {
                Frame& parent = frames.back();
                parent.cells.known = parent.cells.known && writes.known;
                for (uint32_t w = writes.first; parent.cells.known && w < writes.first + writes.count; ++w) {
                    may_write_cell(pending, parent.cells, parent.offset + facts.written[w]);
                }
            }
        } else if (i.is(Kind::read) || i.is(Kind::write) || i.is(Kind::dump) || i.is(Kind::scan)) {
            frame.cells.known = false;
        } else {
            if (i.writes()) {
                may_write_cell(pending, frame.cells, frame.offset);
                may_write_cell(pending, frame.cells, frame.offset + i.touch());
            }
            frame.offset += i.move();
        }
    }
    return std::move(facts.arithmetics);
}

// What both dispatch forms are lowered from.
struct Analysis {
    std::vector<Instruction> code;
    bool structured;
    std::vector<bool> guarded;    // per instruction: a control instruction that ends a stretch
    std::vector<Stretch> stretches;
    std::vector<bool> once;       // per instruction, for the threaded form: an open of a loop that runs at most once
    Arithmetics arithmetics;      // for the threaded form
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

bool is_walk(const std::vector<Instruction>& code, size_t open, uint32_t mask);

// For the threaded form: an open that ends a stretch leaves D where the
// stretch left it, whether it enters the loop or skips it. So the guard at
// the stretch's start checks the stretches it goes to as well, the body's
// first and the one after the loop, at their offset from it; the open then
// needs no guard of its own. Those stretches may do the same for the ones
// after them. A walk guards its passes, and the stretch before it only the
// way out, for a walk of no pass: a counter walked down to the tape's first
// cells would fail a guard that held its body too. Its body, a stretch of
// its own that moves D by the stride, holds the way out from where D is
// then, so that the check before the last pass also guards the way out.
void cover_opens(Analysis& a) {
    const std::vector<Instruction>& code = a.code;
    std::vector<uint32_t> starting_at(code.size() + 1, 0);
    for (size_t s = 0; s < a.stretches.size(); ++s) {
        starting_at[a.stretches[s].start] = s;
    }
    for (size_t s = a.stretches.size(); s-- > 0;) {
        Stretch& stretch = a.stretches[s];
        if (stretch.end == code.size() || !code[stretch.end].is(Kind::open)) {
            continue;
        }
        Stretch& body = a.stretches[starting_at[stretch.end + 1]];
        const Stretch& after = a.stretches[starting_at[code[stretch.end].partner + 1]];
        if (is_walk(code, stretch.end, a.tape.all_ones)) {
            body.reach.include(after.reach);
        } else {
            stretch.reach.include(body.reach);
        }
        stretch.reach.include(after.reach);
    }
}

// Whether the body of a balanced loop may write the cell at offset `cell`
// from D, each pass starting where the last one did; a body too long to
// follow may.
bool may_write(const std::vector<Instruction>& code, const size_t open, const int64_t cell) {
    if (!short_body(code, open)) {
        return true;
    }
    int64_t offset = 0;
    for (size_t k = open + 1; k < code[open].partner; ++k) {
        const Instruction& i = code[k];
        if (i.writes() && (offset == cell || offset + i.touch() == cell)) {
            return true;
        }
        offset += i.move();
    }
    return false;
}

// Whether a pass of a balanced loop's body leaves the loop's cell 0, so
// that the loop runs at most once. Read back from the close: the last write
// to the cell must be a clear, a transfer out of it or a loop on it, with
// changes after it that cancel out. Whatever else may write it (a read, a
// transfer into it, an inner loop about it) leaves it unknown.
bool runs_once(const std::vector<Instruction>& code, const size_t open, const uint32_t mask) {
    int64_t cell = 0;   // the loop's cell, by offset from D
    uint32_t need = 0;  // what the cell must hold here for the close to find 0
    for (size_t k = code[open].partner; k-- > open + 1;) {
        const Instruction& i = code[k];
        if (i.is(Kind::close)) {
            // an inner loop, read as a whole from its open
            k = i.partner;
            if (cell == 0) {
                return need == 0;
            }
            if (may_write(code, k, cell)) {
                return false;
            }
        } else if (i.is(Kind::move)) {
            cell += i.move();
        } else if (cell == 0 && i.is(Kind::change)) {
            need = (need - static_cast<uint32_t>(i.amount())) & mask;
        } else if (cell == 0 && (i.is(Kind::clear) || i.is(Kind::add_to) || i.is(Kind::subtract_from))) {
            return need == 0;
        } else if ((cell == 0 && i.is(Kind::read)) || (i.touch() != 0 && cell == i.touch())) {
            return false;
        }
    }
    return false;
}

// For the threaded form: which balanced loops run at most once.
void find_once(Analysis& a, const Loops& loops) {
    a.once.assign(a.code.size(), false);
    for (size_t k = 0; k < a.code.size(); ++k) {
        a.once[k] = a.code[k].is(Kind::open) && loops.balanced[a.code[k].loop()] && runs_once(a.code, k, a.tape.all_ones);
    }
}

Analysis analyse(const uint8_t* const code, const uint32_t size, const Dispatch form, const TapeShape tape) {
    Analysis a{{}, false, {}, {}, {}, {}, tape};
    Nesting nesting;
    a.structured = parse(code, size, a.code, nesting);
    if (!a.structured) {
        return a;
    }
    a.guarded.assign(a.code.size(), false);
    const Loops loops = loops_of(a.code, nesting);
    find_stretches(a, loops);
    if (form == Dispatch::threaded) {
        cover_opens(a);
        find_once(a, loops);
        a.arithmetics = loop_facts(a.code, loops, tape);
    }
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

// What a pass of a multiply loop's body does: to its own cell, and to each
// other cell it touches as a term.
struct Pass {
    uint32_t mask;  // of the cell's bits
    std::vector<Product> terms;
    uint32_t own = 0;

    Product& term(const int64_t at) {
        auto same = std::find_if(terms.begin(), terms.end(), [at](const Product& t) { return t.offset == at; });
        if (same == terms.end()) {
            same = terms.insert(terms.end(), Product{static_cast<int32_t>(at), 0, keep_all, 0});
        }
        return *same;
    }
    // A cleared cell ends holding what is added after its clear; any other
    // gains its additions once per pass.
    void change(const int64_t at, const uint32_t amount) {
        if (at == 0) {
            own = (own + amount) & mask;
            return;
        }
        Product& t = term(at);
        if (t.keep == 0) {
            t.value = (t.value + amount) & mask;
        } else {
            t.factor = (t.factor + amount) & mask;
        }
    }
    // Of a cell other than the loop's own.
    void clear(const int64_t at) { term(at) = Product{static_cast<int32_t>(at), 0, 0, 0}; }
};

std::vector<Product> multiply_terms(const std::vector<Instruction>& code, size_t open, uint32_t mask);

// A multiply loop inside the body, at offset at, whose counter the pass has
// set: it runs that many passes, so each of its terms is a constant change
// to the pass, or a clear and a set, and then its counter is 0. False where
// the counter is not known or the loop clears the outer loop's own cell.
bool nest(const std::vector<Instruction>& code, const size_t open, const int64_t at, Pass& pass) {
    const std::vector<Product> inner = multiply_terms(code, open, pass.mask);
    const Product counter = pass.term(at);
    if (inner.empty() || counter.keep != 0) {
        return false;
    }
    if (counter.value != 0) {
        for (const Product& t : inner) {
            const int64_t to = at + t.offset;
            if (t.keep == 0) {
                if (to == 0) {
                    return false;
                }
                pass.clear(to);
            }
            pass.change(to, t.factor * counter.value + t.value);
        }
    }
    pass.clear(at);
    return true;
}

// For a loop from open to its close: the terms of its multiply step, or
// none when the loop is no such loop.
std::vector<Product> multiply_terms(const std::vector<Instruction>& code, const size_t open, const uint32_t mask) {
    if (!short_body(code, open)) {
        return {};
    }
    Pass pass{mask, {}};
    int64_t offset = 0;
    for (size_t k = open + 1; k < code[open].partner; ++k) {
        const Instruction& i = code[k];
        if (i.is(Kind::move)) {
            offset += i.move();
        } else if (i.is(Kind::change)) {
            pass.change(offset, static_cast<uint32_t>(i.amount()));
        } else if (offset != 0 && i.is(Kind::clear)) {
            pass.clear(offset);
        } else if (offset != 0 && i.is(Kind::open) && nest(code, k, offset, pass)) {
            k = i.partner;
        } else {
            return {};
        }
    }
    if (offset != 0 || pass.own != mask) {
        return {};
    }
    std::vector<Product>& terms = pass.terms;
    // A term that neither clears nor adds does nothing.
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const Product& t) { return t.keep != 0 && t.factor == 0; }),
                terms.end());
    return terms;
}

bool clears_nothing(const std::vector<Product>& terms) {
    return std::all_of(terms.begin(), terms.end(), [](const Product& t) { return t.keep != 0; });
}

// A loop's arithmetic, added to the plan's; its index there.
uint32_t add_linear(const Arithmetic& a, Plan& plan) {
    const Linear linear{static_cast<uint32_t>(plan.cell_values.size()), static_cast<uint32_t>(a.needs.size()),
                        static_cast<uint32_t>(plan.linear_effects.size()), static_cast<uint32_t>(a.effects.size())};
    plan.cell_values.insert(plan.cell_values.end(), a.needs.begin(), a.needs.end());
    for (const Effect& e : a.effects) {
        plan.linear_effects.push_back({static_cast<int32_t>(e.offset), e.sum.constant,
                                       static_cast<uint32_t>(plan.cell_values.size()), e.sum.count, e.accumulates});
        plan.cell_values.insert(plan.cell_values.end(), e.sum.begin(), e.sum.end());
    }
    plan.linears.push_back(linear);
    return static_cast<uint32_t>(plan.linears.size() - 1);
}

// The step of a loop's open inside a stretch: a multiply, where the loop
// is one, its terms going to the plan; else the open of a loop that runs at
// most once, a loop run as its arithmetic, or a plain open.
uint8_t open_step(const Analysis& a, const size_t open, Plan& plan, uint32_t& operand) {
    if (a.once[open]) {
        return step::step_if;
    }
    const std::vector<Product> terms = multiply_terms(a.code, open, a.tape.all_ones);
    if (terms.empty()) {
        const Arithmetic* const arithmetic = a.arithmetics.of(a.code[open].loop());
        if (arithmetic == nullptr) {
            return step::step_open;
        }
        operand = add_linear(*arithmetic, plan);
        return step::step_linear;
    }
    operand = static_cast<uint32_t>(plan.products.size());
    plan.products.insert(plan.products.end(), terms.begin(), terms.end());
    plan.products.push_back({0, 0, 0, 0});
    return terms.size() == 2 && clears_nothing(terms) ? step::step_multiply2 : step::step_multiply;
}

// For a loop from open to its close: the terms of its walk and the stride,
// or no terms when the loop is no walk. The walk runs only where its body's
// stretch fits on the tape, so every offset is then far below 2^31.
struct WalkShape {
    std::vector<WalkTerm> terms;
    int64_t stride;
};

// Adds a transfer to a walk's terms. One that empties back the cell the
// term before it emptied its first cell into, by a factor that undoes that
// term's, leaves that first cell holding its own value and the other's and
// the other 0, as itself alone does: so it takes that term's place. A copy
// through a temporary cell, [->+>+<<]>>[-<<+>>], is then a copy and one
// transfer. (A last term of factor 1 or 255 always empties its first cell:
// it is a transfer or a multiply loop's last term.)
void add_transfer(std::vector<WalkTerm>& terms, const WalkTerm& transfer, const uint32_t mask) {
    if (!terms.empty()) {
        WalkTerm& last = terms.back();
        if (last.from == transfer.to && last.to == transfer.from && ((last.factor * transfer.factor) & mask) == 1) {
            last = transfer;
            return;
        }
    }
    terms.push_back(transfer);
}

WalkShape walk_shape(const std::vector<Instruction>& code, const size_t open, const uint32_t mask) {
    WalkShape walk{{}, 0};
    for (size_t k = open + 1; k < code[open].partner; ++k) {
        const Instruction& i = code[k];
        const int32_t at = static_cast<int32_t>(walk.stride);
        if (i.is(Kind::move)) {
            walk.stride += i.move();
        } else if (i.is(Kind::change)) {
            walk.terms.push_back({at, at, 0, keep_all, static_cast<uint32_t>(i.amount()) & mask});
        } else if (i.is(Kind::clear)) {
            walk.terms.push_back({at, at, 0, 0, 0});
        } else if (i.is(Kind::add_to) || i.is(Kind::subtract_from)) {
            // a transfer into its own cell leaves it 0, as a clear does
            const uint32_t factor = i.touch() == 0 ? 0 : i.is(Kind::add_to) ? 1 : mask;
            add_transfer(walk.terms, {at, static_cast<int32_t>(walk.stride + i.touch()), factor, 0, 0}, mask);
        } else if (i.is(Kind::open)) {
            const std::vector<Product> products = multiply_terms(code, k, mask);
            if (products.empty() || !clears_nothing(products)) {
                return {};
            }
            for (const Product& p : products) {
                walk.terms.push_back({at, static_cast<int32_t>(walk.stride + p.offset), p.factor, keep_all, 0});
            }
            walk.terms.back().keep = 0;
            k = i.partner;
        } else {
            return {};
        }
    }
    return walk.stride != 0 ? walk : WalkShape{};
}

bool is_walk(const std::vector<Instruction>& code, const size_t open, const uint32_t mask) {
    return !walk_shape(code, open, mask).terms.empty();
}

// The step of a loop's open that ends a stretch, whose guard the stretch
// before it does (cover_opens): a walk, where the loop is one, its terms
// going to the plan; else a plain open.
uint8_t guarded_open_step(const Analysis& a, const size_t open, Plan& plan, uint32_t& operand) {
    const WalkShape walk = walk_shape(a.code, open, a.tape.all_ones);
    if (walk.terms.empty()) {
        return step::step_open;
    }
    const uint32_t count = static_cast<uint32_t>(walk.terms.size());
    operand = static_cast<uint32_t>(plan.walks.size());
    plan.walks.push_back({static_cast<int32_t>(walk.stride), static_cast<uint32_t>(plan.walk_terms.size()), count});
    plan.walk_terms.insert(plan.walk_terms.end(), walk.terms.begin(), walk.terms.end());
    return count == 1 && walk.terms.front().value != 0 ? step::step_walk_change : step::step_walk;
}

// The step of one instruction other than a move, its move not yet folded
// in; a bracket's target is a position until lower_steps resolves it.
Step step_of(const Analysis& a, const size_t k, Plan& plan) {
    const Instruction& i = a.code[k];
    Step s{step::step_nothing, 0, 0, 0, i.position, 0, {}};
    switch (i.kind) {
    case Kind::nothing: s.handler = i.opcode == op::nul ? step::step_nul : step::step_nothing; break;
    case Kind::write: s.handler = step::step_write; break;
    case Kind::read: s.handler = step::step_read; break;
    case Kind::dump: s.handler = step::step_dump; break;
    case Kind::change:
        s.handler = step::step_add;
        s.operand = static_cast<uint32_t>(i.amount()) & a.tape.all_ones;
        break;
    case Kind::clear: s.handler = step::step_clear; break;
    case Kind::add_to:
    case Kind::subtract_from:
        s.handler = i.is(Kind::add_to) ? step::step_transfer_add : step::step_transfer_sub;
        s.operand = static_cast<uint32_t>(i.touch());
        break;
    case Kind::open:
        s.handler = a.guarded[k] ? guarded_open_step(a, k, plan, s.operand) : open_step(a, k, plan, s.operand);
        // a loop that runs at most once goes past itself to the step its
        // close is folded into, the step after it or a move before a scan
        s.target = s.handler == step::step_if ? a.code[i.partner].position : a.code[i.partner].end();
        break;
    case Kind::close: {
        // the close of a loop run as its arithmetic tries it again each pass
        const Step& open = plan.steps[plan.step_at[a.code[i.partner].position]];
        const bool linear = !a.guarded[k] && open.handler == step::step_linear;
        s.handler = linear ? step::step_linear_close : a.guarded[k] ? step::step_guarded_close : step::step_close;
        s.operand = linear ? open.operand : 0;
        s.target = a.code[i.partner].end();
        break;
    }
    case Kind::scan:
        s.handler = i.amount() == 1 ? step::step_seek_right : i.amount() == -1 ? step::step_seek_left : step::step_scan;
        s.operand = static_cast<uint32_t>(i.amount());
        break;
    case Kind::move: break;  // never asked: lower_steps folds moves into the step after them
    }
    return s;
}

// For each two kinds of step, the pair they make, or none: PLAN_PAIRS as a
// table, so that pairing looks once per step.
constexpr uint8_t no_pair = step::count;
struct PairTable {
    uint8_t of[step::count][step::count];
};
constexpr PairTable pair_table() {
    PairTable table{};
    for (auto& row : table.of) {
        for (uint8_t& pair : row) {
            pair = no_pair;
        }
    }
#define PLAN_PAIR_ROW(name, first_step, second_step) table.of[step::first_step][step::second_step] = step::name;
    PLAN_PAIRS(PLAN_PAIR_ROW)
#undef PLAN_PAIR_ROW
    return table;
}
constexpr PairTable pairs = pair_table();

// Gives the first step of each pair of PLAN_PAIRS the pair's kind, looking
// at each step's own kind: the one after it keeps its own until its turn.
void pair_steps(std::vector<Step>& steps) {
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        const uint8_t pair = pairs.of[steps[k].handler][steps[k + 1].handler];
        if (pair != no_pair) {
            steps[k].handler = pair;
        }
    }
}

// The threaded form's steps of structured bytecode, each run of moves
// folded into the instruction after it unless that is a scan of stride 0.
// No move is followed by a jump's destination, nor does a stretch start
// inside a run of moves: both follow control instructions.
void lower_steps(const Analysis& a, const uint32_t size, Plan& plan) {
    if (!a.structured) {
        return;
    }
    plan.step_at.assign(size + size_t{1});
    // Moves fold into the step after them, as do the closes of loops that
    // run at most once, as moves of 0.
    const auto folds = [&a](const Instruction& i) { return i.is(Kind::move) || (i.is(Kind::close) && a.once[i.partner]); };
    // The list is made at its size, or a little over: a step for each
    // instruction that does not fold, one more at most for each scan of
    // stride 0, and the end.
    size_t steps = 1;
    for (const Instruction& i : a.code) {
        steps += !folds(i) + (i.is(Kind::scan) && i.amount() == 0);
    }
    plan.steps.reserve(steps);
    // The moves not yet folded into a step are the instructions from
    // `pending` up to the one being lowered: moves, and closes of loops that
    // run at most once, which fold in as moves of 0. Their net is kept as
    // they come: a run may be as long as the program.
    const Instruction* const code_end = a.code.data() + a.code.size();
    const Instruction* pending = a.code.data();
    int64_t net = 0;
    // A step runs only where its stretch fits on the tape, so its moves and
    // their net are far below 2^31.
    const auto pending_net = [&] { return static_cast<int32_t>(net); };
    // The stretches start in order, each with the step of its first
    // instruction, folded move or not.
    size_t next_stretch = 0;
    const auto window_from = [&](const Instruction* const first) {
        const size_t k = static_cast<size_t>(first - a.code.data());
        while (next_stretch < a.stretches.size() && a.stretches[next_stretch].start < k) {
            ++next_stretch;
        }
        const bool starts = next_stretch < a.stretches.size() && a.stretches[next_stretch].start == k;
        return starts ? a.stretches[next_stretch].reach.window(a.tape.length) : never_fits(a.tape.length);
    };
    // The step of the instruction at own, with the moves before it folded
    // in; the end's step is at code_end, past every instruction.
    const auto emit = [&](Step s, const Instruction* const own) {
        s.window = window_from(pending);
        s.start = s.position;
        if (pending != own) {
            s.start = pending->position;
            s.move = pending_net();
            for (const Instruction* move = pending; move != own; ++move) {
                plan.step_at.set(move->position, static_cast<uint32_t>(plan.steps.size()));
            }
            net = 0;
        }
        pending = own == code_end ? code_end : own + 1;
        plan.step_at.set(s.position, static_cast<uint32_t>(plan.steps.size()));
        plan.steps.push_back(s);
    };
    // A run of moves before a scan of stride 0 is a step of its own: the
    // last move (or close folded as a move of 0), with the others folded in.
    const auto flush = [&](const Instruction* const scan) {
        if (pending != scan) {
            const Instruction& last = scan[-1];
            net -= last.move();
            emit(Step{step::step_move, 0, static_cast<uint32_t>(last.move()), 0, last.position, 0, {}}, &last);
        }
    };
    for (const Instruction& i : a.code) {
        // The close of a loop that runs at most once tests nothing. The step
        // it folds into is where the loop's open goes on a zero cell, so the
        // open first undoes the moves of the body that the step starts with.
        if (i.is(Kind::close) && folds(i)) {
            plan.steps[plan.step_at[a.code[i.partner].position]].operand = static_cast<uint32_t>(-pending_net());
        }
        if (folds(i)) {
            net += i.move();
            continue;
        }
        if (i.is(Kind::scan) && i.amount() == 0) {
            flush(&i);
        }
        emit(step_of(a, static_cast<size_t>(&i - a.code.data()), plan), &i);
    }
    // The end, or the cut instruction that the parse stopped at.
    const uint32_t end = a.code.empty() ? 0 : a.code.back().end();
    emit(Step{step::step_nul, 0, 0, 0, end, 0, {}}, code_end);
    for (Step& s : plan.steps) {
        if (step::jumps[s.handler]) {
            s.target = plan.step_at[s.target];
        }
    }
    pair_steps(plan.steps);
}

}  // namespace

Plan plan_run(const uint8_t* const code, const uint32_t size, const Dispatch form, const TapeShape tape) {
    // Only the last widest_operand positions can start an instruction that
    // the end cuts, one bit of cut_mask each.
    constexpr uint32_t widest = widest_operand();
    static_assert(widest <= 8, "a cut instruction's position is a bit of cut_mask");
    Analysis a = analyse(code, size, form, tape);
    Plan plan{std::vector<uint8_t>(size + size_t{1}, handler::nul), {}, {},
              size > widest ? size - widest : 0, 0, a.structured, {}, {}, {}, {}, {}, {}, {}, {}};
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
    } else {
        lower_steps(a, size, plan);
    }
    return plan;
}
