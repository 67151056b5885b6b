// `sorv --version`: the release CMake states, and kernel levels that agree
// with what --cpu really selects.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sorv_version.h"
#include "tests/cli/run_process.h"

namespace sorv_test {
namespace {

// The value after "LABEL: " on the line that starts with it.
std::string field(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(label + ": ", 0) == 0) return line.substr(label.size() + 2);
    ADD_FAILURE() << "no '" << label << "' line in:\n" << text;
    return "";
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

TEST(CliVersion, NamesTheReleaseAndTheLevelsInUse) {
    const ProcessResult r = run_sorv({"--version"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::string("sorv ") + sorv::kVersion);

    const std::vector<std::string> offered = words(field(r.out, "kernel levels on this processor"));
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "scalar");
    // Uncapped, the best level offered is used; capped, exactly the cap.
    EXPECT_EQ(field(r.out, "kernel level used"), offered.back());
    for (const std::string& level : offered) {
        const ProcessResult capped = run_sorv({"--cpu", level, "--version"});
        ASSERT_EQ(capped.status, 0) << capped.err;
        EXPECT_EQ(field(capped.out, "kernel level used"), level + " (--cpu " + level + ")");
        EXPECT_EQ(field(capped.out, "kernel levels on this processor"), field(r.out, "kernel levels on this processor"));
    }
}

TEST(CliVersion, StillRefusesABadCommandLine) {
    const ProcessResult r = run_sorv({"--version", "--cpu", "mmx"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--cpu: unknown level 'mmx'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace sorv_test
