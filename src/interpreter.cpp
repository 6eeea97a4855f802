/*
 * Turns a Stop into a phrase for a message, the outcome first and then the position; the cell is
 * left out.
 */
#include "interpreter.h"

std::string describe(const Stop stop) {
    const std::string at = " at bytecode position " + std::to_string(stop.position);
    switch (stop.outcome) {
    // A jump may overshoot the end, so this position can be greater than the bytecode's size.
    case Outcome::finished: return "finished" + at;
    case Outcome::off_tape: return "the data pointer would leave the tape" + at;
    case Outcome::truncated: return "the bytecode ends inside the instruction" + at;
    case Outcome::out_of_budget: return "the instruction budget ran out" + at;
    }
    return "unknown outcome" + at;  // unreachable: the switch names every outcome
}
