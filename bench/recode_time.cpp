// Times recode on the embedded program: the median of many runs.
//
// usage: recode_time [RUNS]     (its size lines go to standard output)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "program.h"
#include "recoder.h"

int main(const int argc, char** const argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::vector<double> microseconds;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> bytecode = recode(program, sizeof program);
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        microseconds.push_back(elapsed.count());
        if (bytecode.empty()) {
            return 1;
        }
    }
    std::sort(microseconds.begin(), microseconds.end());
    std::fprintf(stderr, "%.1f\n", microseconds[microseconds.size() / 2]);
    return 0;
}
