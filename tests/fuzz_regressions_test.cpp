// Every input the fuzzer starts from, and every finding it ever made, run
// through the fuzz harness's checks.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"
#include "support.h"

namespace {

void expect_clean_inputs(const std::filesystem::path& folder) {
    int inputs = 0;
    testing::internal::CaptureStdout();
    std::vector<std::string> faults;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string fault = fuzz::check(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (!fault.empty()) {
            faults.push_back(entry.path().filename().string() + ": " + fault);
        }
        ++inputs;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GT(inputs, 0) << "no inputs in " << folder;
}

TEST(FuzzInputs, SeedCorpusPasses) {
    expect_clean_inputs(std::filesystem::path(FUZZ_DIR) / "corpus");
}

TEST(FuzzInputs, FindingsStayFixed) {
    expect_clean_inputs(std::filesystem::path(FUZZ_DIR) / "regressions");
}

TEST(FuzzInputs, SoundRunsAreNoFindings) {
    // Refused unbalanced text, a run that matches the plain interpreter, and
    // bytecode cut short are what the harness must let pass.
    EXPECT_EQ(fuzz::check_source("[]["), "");
    EXPECT_EQ(fuzz::check_source("+[->+<]>."), "");
    EXPECT_EQ(fuzz::check_bytecode(hex("6A")), "");
}

}  // namespace
