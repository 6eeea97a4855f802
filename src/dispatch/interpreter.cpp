/*
 * Words the end of a run for messages: describe joins what_stopped's phrase for the outcome to the
 * stop's position.
 */
#include "dispatch/interpreter.h"

std::string what_stopped(const Outcome outcome) {
    switch (outcome) {
    case Outcome::finished: return "finished";
    // "Would", since handlers test each move before making it: the stop's cell is still on the
    // tape.
    case Outcome::off_tape: return "the data pointer would leave the tape";
    case Outcome::truncated: return "the bytecode ends inside the instruction";
    case Outcome::out_of_budget: return "the instruction budget ran out";
    }
    return "unknown outcome";  // unreachable: the switch names every outcome
}

std::string describe(const Stop stop) {
    return what_stopped(stop.outcome) + " at bytecode position " + std::to_string(stop.position);
}
