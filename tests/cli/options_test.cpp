// The command line in-process: strict 32-bit integers (the settings,
// --threads, --frames and --size all go through parse_int32), each option's
// own check, and the rules between options.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/options.h"
#include "cli/output_kind.h"

namespace sorv_cli {
namespace {

// v starts at 12345, so a success that wrote nothing would show. Signs, -0 and leading zeros are
// accepted, including a 30-digit zero-padded INT32_MAX, so the limit must be on the value, not on
// the digit count.
TEST(ParseInt32, AcceptsEveryValueUpToTheLimits) {
    const struct {
        const char* text;
        int32_t value;
    } good[] = {
        {"0", 0},           {"-0", 0},          {"+0", 0},          {"7", 7},
        {"+7", 7},          {"-7", -7},         {"0042", 42},       {"2147483647", INT32_MAX},
        {"+2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-2147483647", -INT32_MAX},
        {"000000000000000000002147483647", INT32_MAX},
    };
    for (const auto& g : good) {
        int32_t v = 12345;
        EXPECT_TRUE(parse_int32(g.text, &v)) << g.text;
        EXPECT_EQ(v, g.value) << g.text;
    }
}

// Each text must fail and leave *v untouched. The cases cover one past each limit, values that
// wrap 32 or 64 bits, lone or doubled signs, surrounding spaces, decimals, exponents, hex, stray
// letters and a non-ASCII digit.
TEST(ParseInt32, RefusesAnythingElseAndLeavesTheValue) {
    const char* bad[] = {
        "2147483648", "+2147483648", "-2147483649", "4294967296", "-4294967296",
        "99999999999999999999999999",  // would wrap a 64-bit accumulator
        "", "+", "-", "+-1", "--1", "1-", " 1", "1 ", "1.0", "1e3", "0x10", "12a", "a12", "٣",
    };
    for (const char* text : bad) {
        int32_t v = 12345;
        EXPECT_FALSE(parse_int32(text, &v)) << "'" << text << "'";
        EXPECT_EQ(v, 12345) << "'" << text << "'";
    }
    int32_t v = 12345;
    // The explicit length of 3 keeps the NUL inside the string, so a parser that stopped at it
    // would wrongly accept "1".
    EXPECT_FALSE(parse_int32(std::string("1\0002", 3), &v)) << "an embedded NUL";
}

// The outcome of parsing a command line: the options, or the usage error.
struct Parsed {
    Options options;
    // The Failure's exit status. It stays 0 when parse_options returns normally.
    int status = 0;        // 0: accepted
    std::string message;   // the Failure's text
};

// Builds argv as main would see it, with "sorv" first and each char* pointing into args, which
// lives until the function returns. A Failure becomes status and message; any other exception
// propagates, and the help text is dropped.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "sorv");
    std::vector<char*> argv;
    // data() on a non-const std::string gives char*, so argv needs no cast.
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    std::string help;
    try {
        parse_options(static_cast<int>(argv.size()), argv.data(), &p.options, &help);
    } catch (const Failure& f) {
        p.status = f.status;
        p.message = f.what();
    }
    return p;
}

// Each bad line must fail with kExitUsage and a message containing the text. "2147483647" threads
// parses as an integer but exceeds the 256 cap, while "99999999999" fails parsing first.
TEST(CommandLine, EachOptionIsCheckedOnItsOwn) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } bad[] = {
        {{"--f1", "7.5", "a.mp4", "b.mp4"}, "--f1: '7.5' is not a 32-bit integer"},
        {{"--frames", "0", "a.mp4", "b.mp4"}, "--frames: '0' is not a count of 1 or more"},
        {{"--frames", "-3", "a.mp4", "b.mp4"}, "--frames: '-3'"},
        {{"--threads", "0", "a.mp4", "b.mp4"}, "--threads: '0' is not a count of 1 or more"},
        {{"--threads", "257", "a.mp4", "b.mp4"}, "--threads: 257 is too many; sorv uses at most 256"},
        {{"--threads", "2147483647", "a.mp4", "b.mp4"}, "is too many"},
        {{"--threads", "99999999999", "a.mp4", "b.mp4"}, "is not a count"},
        {{"--cpu", "mmx", "a.mp4", "b.mp4"}, "--cpu: unknown level 'mmx'"},
        {{"--size", "0x10", "-", "b.mp4"}, "--size: '0x10' is not a size"},
        {{"--size", "65536x65536", "-", "b.mp4"}, "more pixels than sorv can filter"},
        {{"--start", "-1", "a.mp4", "b.mp4"}, "--start: '-1' is not a time"},
        {{"--rate", "0", "--size", "2x2", "-", "b.mp4"}, "--rate: '0' is not a frame rate"},
        {{"--audio", "mp3", "a.mp4", "b.mp4"}, "--audio: 'mp3' is not one of auto, copy, encode or none"},
        {{"--space", "YUV", "a.mp4", "b.mp4"}, "--space: 'YUV' is not one of auto, yuv or rgb"},
        {{"--bogus", "a.mp4", "b.mp4"}, "unknown option --bogus (see sorv --help)"},
        {{"--bogus=3", "a.mp4", "b.mp4"}, "unknown option --bogus (see sorv --help)"},
    };
    for (const auto& b : bad) {
        const Parsed p = parse(b.args);
        // Names the failing case by its first two arguments.
        EXPECT_EQ(p.status, kExitUsage) << b.args[0] << " " << b.args[1];
        EXPECT_NE(p.message.find(b.message), std::string::npos) << p.message;
    }
    // The unknown option is the whole message: no usage text after it.
    EXPECT_EQ(parse({"--bogus", "a", "b"}).message, "unknown option --bogus (see sorv --help)");

    // The limits pass: 256 threads is the cap, 1 frame the least count, and INT32_MIN reaches the
    // setting unchanged.
    Parsed p = parse({"--threads", "256", "--frames", "1", "--f1", "-2147483648", "--audio", "none", "a.mp4", "b.mkv"});
    ASSERT_EQ(p.status, 0) << p.message;
    EXPECT_EQ(p.options.threads, 256);
    EXPECT_EQ(p.options.frames, 1);
    EXPECT_EQ(p.options.settings.level_f1, INT32_MIN);
    EXPECT_EQ(p.options.audio, AudioMode::none);
    // With no options, audio and space default to automatic. Threads is some count in
    // 1..kMaxThreads, which the test bounds rather than fixes.
    p = parse({"a.mp4", "b.mkv"});
    ASSERT_EQ(p.status, 0) << p.message;
    EXPECT_EQ(p.options.audio, AudioMode::automatic);
    EXPECT_EQ(p.options.space, Space::automatic);
    EXPECT_EQ(parse({"--space", "rgb", "a.mp4", "b.mkv"}).options.space, Space::rgb);
    EXPECT_GE(p.options.threads, 1);
    EXPECT_LE(p.options.threads, kMaxThreads);
}

// Covers rules between options: raw input '-' needs --size, and --size and --rate apply only to
// raw input. It also checks file counts (two, or one with --compare), --at requiring --compare,
// output-only options refusing raw or compare output, and --space yuv refusing a BGRA or RGB end.
TEST(CommandLine, RulesBetweenOptions) {
    const struct {
        std::vector<std::string> args;
        std::string message;  // empty: accepted
    } cases[] = {
        {{"-", "out.mp4"}, "raw input on standard input ('-') needs --size WxH"},
        {{"--size", "4x4", "-", "out.mp4"}, ""},
        {{"--size", "4x4", "in.mp4", "out.mp4"}, "--size is for raw input"},
        {{"--rate", "30", "in.mp4", "out.mp4"}, "--rate is for raw input"},
        {{"--rate", "30", "--size", "4x4", "-", "out.mp4"}, ""},
        {{"in.mp4"}, "expected INPUT and OUTPUT, got 1 file argument\n"},
        {{}, "got 0 file arguments"},
        {{"a", "b", "c"}, "got 3 file arguments"},
        {{"--compare", "c.png"}, "(or INPUT alone with --compare), got 0 file arguments"},
        {{"in.mp4", "--compare", "c.png"}, ""},
        {{"in.mp4", "out.mp4", "--compare", "c.png"}, ""},
        {{"in.mp4", "--compare", "c.jpg"}, "--compare: 'c.jpg' must end in .png"},
        {{"--at", "3", "in.mp4", "out.mp4"}, "--at goes with --compare"},
        {{"--at", "3", "in.mp4", "--compare", "c.png"}, ""},
        {{"--codec", "ffv1", "--size", "4x4", "-", "-"}, "--codec and --crf apply to a video OUTPUT file"},
        {{"--crf", "20", "in.mp4", "--compare", "c.png"}, "--codec and --crf apply to a video OUTPUT file"},
        {{"--audio", "copy", "--size", "4x4", "-", "-"}, "--audio applies to a video OUTPUT file"},
        {{"--audio", "copy", "in.mp4", "--compare", "c.png"}, "--audio applies to a video OUTPUT file"},
        {{"--space", "yuv", "--size", "4x4", "-", "out.mp4"}, "--space yuv: raw input is BGRA frames"},
        {{"--space", "yuv", "in.mp4", "-"}, "--space yuv: raw output is BGRA frames"},
        {{"--space", "yuv", "in.mp4", "--compare", "c.png"}, "--space yuv: the --compare picture is made in RGB"},
        {{"--space", "rgb", "--size", "4x4", "-", "-"}, ""},
        {{"--space", "yuv", "in.mp4", "out.png"}, ""},
        {{"", "out.mp4"}, "empty file name"},
        {{"in.mp4", ""}, "empty file name"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        // An empty message means the line must be accepted.
        if (c.message.empty()) {
            EXPECT_EQ(p.status, 0) << line << ": " << p.message;
            continue;
        }
        EXPECT_EQ(p.status, kExitUsage) << line;
        EXPECT_NE(p.message.find(c.message), std::string::npos) << line << ": " << p.message;
    }
    // --version needs no files, and skips the rules.
    const Parsed v = parse({"--version"});
    EXPECT_EQ(v.status, 0) << v.message;
    EXPECT_TRUE(v.options.version);
}

TEST(CommandLine, RulesOnTheOutputFile) {
    // The parse must succeed; check_output then runs. Returns the Failure's message, whose status
    // must be usage, or an empty string if the output is accepted. terminal is passed as
    // check_output's second argument.
    const auto output_error = [](std::vector<std::string> args, bool terminal = false) {
        Parsed p = parse(args);
        EXPECT_EQ(p.status, 0) << p.message;
        try {
            check_output(p.options, terminal);
        } catch (const Failure& f) {
            EXPECT_EQ(f.status, kExitUsage);
            return std::string(f.what());
        }
        return std::string();
    };
    EXPECT_NE(output_error({"in.mp4", "out.xyz"}).find("out.xyz: unknown extension '.xyz'; sorv writes .png"),
              std::string::npos);
    EXPECT_NE(output_error({"in.mp4", "out"}).find("no extension"), std::string::npos);
    EXPECT_NE(output_error({"--codec", "ffv1", "in.mp4", "out.png"}).find("pictures use the codec"), std::string::npos);
    EXPECT_NE(output_error({"--audio", "none", "in.mp4", "out.png"}).find("pictures have no sound"),
              std::string::npos);
    // The same path for INPUT and OUTPUT is refused, as is a --compare picture that is the input
    // or the output.
    EXPECT_NE(output_error({"in.mp4", "in.mp4"}).find("INPUT and OUTPUT are the same file"), std::string::npos);
    EXPECT_NE(output_error({"in.png", "--compare", "in.png"}).find("is the input file"), std::string::npos);
    EXPECT_NE(output_error({"in.mp4", "c.png", "--compare", "c.png"}).find("is also OUTPUT"), std::string::npos);
    // Raw output '-' fails only when terminal is true; the same line passes with false.
    EXPECT_NE(output_error({"--size", "2x2", "-", "-"}, true).find("which is a terminal"), std::string::npos);
    EXPECT_EQ(output_error({"--size", "2x2", "-", "-"}, false), "");
    EXPECT_EQ(output_error({"--audio", "encode", "in.mp4", "out.webm"}), "");

    // The upper-case .MKV extension is accepted and gives a non-image kind. With --compare and no
    // OUTPUT, check_output returns nullptr instead of throwing.
    Parsed p = parse({"in.mp4", "out.MKV"});
    const OutputKind* kind = check_output(p.options, false);
    ASSERT_NE(kind, nullptr);
    EXPECT_FALSE(kind->image());
    p = parse({"in.mp4", "--compare", "c.png"});
    EXPECT_EQ(check_output(p.options, false), nullptr);
}

}  // namespace
}  // namespace sorv_cli
