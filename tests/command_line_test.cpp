// The program's command line as scripts use it, run as a real process: usage errors, the render command's
// changes, groups, report and refusals, the design commands and the analysis commands.
#include "acoustics/impulse_signal.h"
#include "jobs/batch.h"
#include "support/engine_calls.h"
#include "support/kelvara_process.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"
#include "support/wav_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using kvtest::RunKelvara;
using kvtest::TempDir;

// Two ticked groups (the default one and "Hall") and an unticked "Spare", 16-bit so that dither matters.
std::string SaveTwoGroupDesign(const TempDir& dir) {
    // The first argument is the ray count that the reports below give as "planned" for a group;
    // the second is the length that a smaller --max-time cuts short.
    TDesignRecord design = kvtest::QuickDesign(300, 0.1);
    // Tests that compare files byte for byte must therefore pass a dither seed, or two renders of
    // this design may differ.
    design.bitDepth = 16;
    kvtest::AddGroup(design, 1, "Hall", true);
    // Unticked, so a plain render leaves it out: the reports hold two groups, while info, which
    // lists the unticked one too, counts three.
    kvtest::AddGroup(design, 2, "Spare", false);
    kvtest::AddVertex(design, 9, 5.0, 3.0);
    // Emitter slot 1 sits on vertex 9 and belongs to group 1. "Hall" thus has a source of its own,
    // and its rows in the arrivals file start with "1,1,".
    kvtest::AddEmitter(design, 1, 9, 1);
    const std::string fileName = dir.File("d.kvd");
    // EXPECT and not ASSERT, since an ASSERT can stand only in a function that returns void. An
    // empty string from SaveDesign means success; a failure shows its text.
    EXPECT_EQ(kvtest::SaveDesign(design, fileName), "");
    return fileName;
}

// The match is exact, case and spacing included, so the expected messages in the tables below have
// to be changed together with the program's wording.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs each bad command line as a process of its own and looks for a fragment of the message, so
// the rest of the wording stays free to change.
TEST(CommandLine, MistakesGetAUsageMessageAndExitCodeTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;  // in the error text
    };
    // One folder serves the whole table. That works because no case may write x.wav; a case that
    // did would also fail the cases after it.
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    const Case cases[] = {
        {{"--frobnicate"}, "not expected: --frobnicate"},
        {{design, dir.File("x.wav")}, "the room scale is missing"},
        // A misspelt command is named, not read as a design of the classic form; so is a misspelt option.
        {{"rendr", design, dir.File("x.wav")}, "'rendr' is not a kelvara command. Did you mean 'render'?"},
        {{"analyse", dir.File("x.wav")}, "Did you mean 'analyze'?"},
        {{"help", "exprot"}, "'exprot' is not a kelvara command. Did you mean 'export'?"},
        {{"render", design, dir.File("x.wav"), "2", "--sclae", "3"}, "expected: 2 --sclae (did you mean --scale?) 3"},
        {{"render", design, dir.File("x.wav"), "--no-overwrit"}, "(did you mean --no-overwrite?)"},
        {{"render", design}, "OUTPUT is required"},
        {{"render", design, dir.File("x.wav"), "--threads", "0"}, "--threads"},
        {{"info"}, "DESIGN is required"},
        {{"analyze", dir.File("none.wav"), "--plot", dir.File("p.gif")}, ".png, .svg or .pdf"},
        {{}, "no display"},  // the editor, without a display
    };
    for (const Case& c : cases) {
        // The expected text labels a failure, as the loop's own line number is the same for every
        // case.
        SCOPED_TRACE(c.expected);
        // The two variables named here are the ones that lead to a display. The last case needs
        // them out of the way, or the empty command line could open the editor on a developer's
        // desktop.
        const kvtest::KelvaraOutcome outcome = RunKelvara(c.arguments, dir, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(outcome.exitCode, kelvara::kExitUsage);
        EXPECT_TRUE(Contains(outcome.errorText, c.expected)) << outcome.errorText;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
    }
}

TEST(CommandLine, HelpAndVersionAnswerAtTheTopAndForEachCommand) {
    TempDir dir;
    // The loop variable is a std::string and not a const char*, because the expected text below is
    // built by adding it to a literal.
    for (const std::string command : {"render", "info", "check", "export", "import", "analyze", "convolve", "help"}) {
        SCOPED_TRACE(command);
        const kvtest::KelvaraOutcome help = RunKelvara({command, "--help"}, dir);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(Contains(help.outputText, "Usage: kelvara " + command)) << help.outputText;
        EXPECT_TRUE(Contains(help.outputText, "Example")) << help.outputText;
        // The line breaks are part of the expected text: code 0 has to follow the heading
        // directly, in this exact column layout.
        EXPECT_TRUE(Contains(help.outputText, "Exit status:\n  0    done\n")) << help.outputText;
        EXPECT_TRUE(Contains(help.outputText, "\n  2    bad command line")) << help.outputText;
        // Both spellings of a help request must print the same bytes, so the checks made on `help`
        // above hold for either.
        EXPECT_EQ(RunKelvara({"help", command}, dir).outputText, help.outputText);
        EXPECT_EQ(RunKelvara({command, "--version"}, dir).outputText,
                  "kelvara " KELVARA_VERSION " (engine interface 400)\n");
    }
    const kvtest::KelvaraOutcome help = RunKelvara({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    // The same rule without a command: "help" alone answers as --help does.
    EXPECT_EQ(RunKelvara({"help"}, dir).outputText, help.outputText);
    // 130 is the shell's convention for a process ended by Ctrl-C, 128 plus signal number 2. The
    // render page lists it and the info page must not, so the exit status table differs from
    // command to command.
    EXPECT_TRUE(Contains(RunKelvara({"render", "--help"}, dir).outputText, "130  interrupted"));
    EXPECT_FALSE(Contains(RunKelvara({"info", "--help"}, dir).outputText, "130  interrupted"));
    EXPECT_TRUE(Contains(help.outputText, "kelvara DESIGN.kvd OUTPUT.wav SCALE"));
    EXPECT_TRUE(Contains(help.outputText, "Exit status:"));
    for (const std::string flag : {"--version", "-V"}) {
        // The version comes from the build's macro, joined to the literals around it. The
        // interface number 400 is written out, here and in the loop above, and both places change
        // with it.
        EXPECT_EQ(RunKelvara({flag}, dir).outputText, "kelvara " KELVARA_VERSION " (engine interface 400)\n");
    }
}

TEST(CommandLine, ClassicFormNamesTheArgumentsItIgnores) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // The scale "1" is the last argument that the classic form takes; the two words after it are
    // the ones the warning must quote, in their order.
    const kvtest::KelvaraOutcome outcome = RunKelvara({design, dir.File("x.wav"), "1", "extra", "more"}, dir);
    EXPECT_EQ(outcome.exitCode, 0);
    // Compared as a whole, so a successful classic run may print nothing else on standard error.
    EXPECT_EQ(outcome.errorText, "Warning: ignoring the arguments after the scale: 'extra' 'more'\n");
    // The default group takes the output's own name, and another group puts its name before the
    // extension: x.wav gives x_Hall.wav.
    EXPECT_TRUE(std::filesystem::exists(dir.File("x_Hall.wav")));
}

// Renders twice with the same changes. The second run asks for the dither seed that the first one
// reported, and the two files must then match byte for byte.
TEST(CommandLine, RenderAppliesChangesToACopyAndTheDitherSeedMakesItRepeatable) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // Kept from before the first render, to be compared with the file at the end of the test.
    const std::vector<uint8_t> designBytes = kvtest::ReadAll(design);
    // Given to both renders: with the ray seed fixed, the dither is the one thing left that could
    // differ between them.
    const std::vector<std::string> changes = {"--seed", "17",    "--max-time",
                                              "0.05",   "--set", "materials.Concrete.sustain=0.9"};
    // Renders "Hall" alone and returns the parsed report. The report's name is the output's with
    // .json added, so "a.wav" gives a.wav.json for the report and a_Hall.wav for the impulse, and
    // the two runs keep their files apart.
    auto render = [&](const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"render", design,     dir.File(output),           "--group",  "Hall",
                                              "-q",     "--report", dir.File(output + ".json"), "--engine", "classic"};
        arguments.insert(arguments.end(), changes.begin(), changes.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        // EXPECT again, as the lambda returns a value. After a failed run the parse below throws
        // on text that is not JSON, and the test framework reports that as a failure too.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errorText;
        EXPECT_EQ(outcome.errorText, "");  // quiet
        return nlohmann::json::parse(kvtest::FileText(dir.File(output + ".json")));
    };
    const nlohmann::json first = render("a.wav", {});
    // The report records the fresh dither seed; asking for it again gives the same bytes.
    const uint32_t seed = first["groups"][0]["ditherSeed"].get<uint32_t>();
    // The seed is read from the group's entry of the first report but checked under "settings" in
    // the second, which is where a seed given on the command line is recorded.
    const nlohmann::json second = render("b.wav", {"--dither-seed", std::to_string(seed)});
    EXPECT_EQ(second["settings"]["ditherSeed"], seed);
    // Equal bytes mean equal samples and equal headers, so nothing that varies from run to run may
    // get into the file.
    EXPECT_EQ(kvtest::ReadAll(dir.File("a_Hall.wav")), kvtest::ReadAll(dir.File("b_Hall.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.wav")));  // only the named group

    kvtest::WavContent wav;
    ASSERT_TRUE(kvtest::ReadWav(dir.File("a_Hall.wav"), wav));
    // 0.05 s at 44100 Hz is 2205 frames, and 200 more are allowed, so the bound is 2405. The
    // design's own 0.1 s would give about 4410 and fail.
    EXPECT_LE(wav.Frames(), static_cast<int64_t>(0.05 * 44100) + 200);  // the shorter length took effect
    EXPECT_EQ(first["design"]["randomSeed"], 17);
    // Index 2 is the third change in the order of `changes`, after the seed and the length, spelt
    // as it was on the command line.
    EXPECT_EQ(first["changes"][2], "--set materials.Concrete.sustain=0.9");
    EXPECT_EQ(kvtest::ReadAll(design), designBytes);  // the design file is never changed
}

TEST(CommandLine, ReportAccountsForEveryRayAndArrival) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    const kvtest::KelvaraOutcome outcome = RunKelvara(
        {"render", design, dir.File("x.wav"), "--report", dir.File("r.json"), "--threads", "2", "--engine", "classic"},
        dir);
    // Stops here after a failed render, as the report that the rest of the test reads may not
    // exist.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errorText;
    EXPECT_TRUE(Contains(outcome.errorText, "Wrote " + dir.File("x.wav")));
    const nlohmann::json report = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
    EXPECT_EQ(report["format"], "kelvara-render-report");
    // The request for 2 threads is capped by the machine: eight cores give 2, a single core gives
    // 1. A plain 2 would fail on a one-core builder.
    EXPECT_EQ(report["settings"]["threads"], std::min(2u, std::thread::hardware_concurrency()));
    EXPECT_EQ(report["settings"]["engine"], "classic");
    EXPECT_EQ(report["exitCode"], 0);
    // Without --engine, the accurate one; never more threads than cores.
    ASSERT_EQ(RunKelvara(
                  {"render", design, dir.File("y.wav"), "-q", "--report", dir.File("s.json"), "--threads", "1000"}, dir)
                  .exitCode,
              0);
    const nlohmann::json second = nlohmann::json::parse(kvtest::FileText(dir.File("s.json")));
    EXPECT_EQ(second["settings"]["engine"], "accurate");
    // 1000 was asked for, so the cap itself is what must be reported.
    EXPECT_EQ(second["settings"]["threads"], std::thread::hardware_concurrency());
    // The default group and "Hall"; the unticked "Spare" has no entry in the report.
    ASSERT_EQ(report["groups"].size(), 2u);
    for (const nlohmann::json& group : report["groups"]) {
        SCOPED_TRACE(group["name"].get<std::string>());
        EXPECT_EQ(group["result"], "written");
        const nlohmann::json& rays = group["rays"];
        // 300 for each group and not for the render as a whole, as each of the two groups has one
        // emitter with the design's ray count.
        EXPECT_EQ(rays["planned"], 300);
        // A ray ends in exactly one of these five ways. A sum below 300 would mean a lost ray, a
        // sum above it one counted twice; a new way to end must be added here.
        EXPECT_EQ(rays["absorbed"].get<int64_t>() + rays["escaped"].get<int64_t>() + rays["timedOut"].get<int64_t>() +
                      rays["stalled"].get<int64_t>() + rays["cancelled"].get<int64_t>(),
                  300);
        // Index 0 is the channel that the arrivals file calls 1: the JSON array counts from 0, the
        // command line and the CSV from 1.
        EXPECT_GT(group["arrivalsPerChannel"][0].get<int64_t>(), 0);
        EXPECT_GT(group["peakBeforeNormalisation"].get<double>(), 0.0);
        kvtest::WavContent wav;
        // Opens the file by the path in the report, so that path has to be usable as it stands and
        // not just a bare name.
        ASSERT_TRUE(kvtest::ReadWav(group["file"].get<std::string>(), wav));
        EXPECT_EQ(wav.Frames(), group["frames"].get<int64_t>());
    }
}

// The lines of `text`.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // std::getline drops the line break and gives no empty line after the last one, so a file of a
    // header and 5 rows yields 6 entries. The row counts below depend on this.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Renders twice, first without a limit to learn the true number of arrivals, then with a limit of
// 10, and compares the second file, its note and its report with what the first run gave.
TEST(CommandLine, ArrivalsFileHoldsEveryArrivalOfTheRenderOrSaysWhereTheLimitCutIt) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    const kvtest::KelvaraOutcome full =
        RunKelvara({"render", design, dir.File("x.wav"), "-q", "--report", dir.File("r.json"), "--arrivals",
                    dir.File("a.csv"), "--engine", "classic"},
                   dir);
    ASSERT_EQ(full.exitCode, 0) << full.errorText;
    const nlohmann::json report = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
    // Adds up the groups and the channels, because the arrivals file holds the rows of the whole
    // render in one list.
    int64_t rendered = 0;
    for (const nlohmann::json& group : report["groups"]) {
        for (const nlohmann::json& count : group["arrivalsPerChannel"]) {
            rendered += count.get<int64_t>();
        }
    }
    const std::vector<std::string> lines = LinesOf(kvtest::FileText(dir.File("a.csv")));
    // Guards the header access below against an empty file.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "group,emitter,ray,channel,time_s,amplitude,reflections,gain_0hz,gain_150hz,gain_320hz,gain_800hz,"
              "gain_1800hz,gain_4000hz,gain_9000hz,gain_21000hz");
    // Every arrival the tracer hands on is listed; the impulse drops the few whose window would reach past its end.
    const auto listed = static_cast<int64_t>(lines.size()) - 1;
    EXPECT_GE(listed, rendered);
    // At most 2 % may be dropped. The division is in integers: 5000 listed rows allow 100, while
    // fewer than 50 would allow none.
    EXPECT_LE(listed - rendered, listed / 50);
    // Rows start with group, emitter and ray, all counted from 0: the first row is ray 0 of the
    // default group's emitter.
    EXPECT_TRUE(lines[1].starts_with("0,0,0,"));
    // The last row comes from group 1 and its emitter 1, so the rows stay in group order even if
    // the groups were traced in parallel.
    EXPECT_TRUE(lines.back().starts_with("1,1,"));
    // Channels count from 1, as in --channel and the JSON form: the design's one recepting wall is on Left.
    std::set<std::string> channels;
    // Starts at 1 to skip the header line.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string field;
        // Each pass overwrites `field`, so after four passes it holds the fourth column:
        // "0,0,0,1,..." leaves "1", the channel.
        for (int column = 0; column < 4; ++column) {
            std::getline(fields, field, ',');
        }
        channels.insert(field);
    }
    // Compared as a set, so a single row on another channel, or one counted from 0, fails the
    // test.
    EXPECT_EQ(channels, (std::set<std::string>{"1"}));
    EXPECT_EQ(report["arrivals"]["written"], listed);
    EXPECT_EQ(report["arrivals"]["cut"], false);

    // The same paths again, now replacing the first run's files. `lines` and `report` were read
    // before this point and still hold the first run's content.
    const kvtest::KelvaraOutcome cut =
        RunKelvara({"render", design, dir.File("x.wav"), "-q", "--report", dir.File("r.json"), "--arrivals",
                    dir.File("a.csv"), "--arrivals-limit", "10", "--engine", "classic"},
                   dir);
    ASSERT_EQ(cut.exitCode, 0) << cut.errorText;
    // The total is the first run's count, so both runs must trace the same arrivals. Neither is
    // given a --seed: the design's own has to be enough.
    const std::string note = "the first 10 of " + std::to_string(listed) + " arrivals";
    EXPECT_TRUE(Contains(cut.errorText, note)) << cut.errorText;
    const std::vector<std::string> cutLines = LinesOf(kvtest::FileText(dir.File("a.csv")));
    // One header, the 10 rows the limit allows and the closing note.
    ASSERT_EQ(cutLines.size(), 12u);
    // The last row kept is the same as row 10 of the full file: the limit takes rows from the
    // front and neither samples nor reorders them.
    EXPECT_EQ(cutLines[10], lines[10]);
    EXPECT_TRUE(Contains(cutLines[11], "# cut: " + note)) << cutLines[11];
    const nlohmann::json cutReport = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
    EXPECT_EQ(cutReport["arrivals"]["cut"], true);
    // "total" counts the arrivals there were, not the 10 that were written.
    EXPECT_EQ(cutReport["arrivals"]["total"], listed);
}

TEST(CommandLine, TheAccurateEngineIsChosenForOneRenderAndNamedInTheReportAndTheFile) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // Runs without -q, because the line on standard error that names the engine is one of the
    // things checked.
    const kvtest::KelvaraOutcome outcome =
        RunKelvara({"render", design, dir.File("x.wav"), "--engine", "accurate", "--report", dir.File("r.json")}, dir);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errorText;
    EXPECT_TRUE(Contains(outcome.errorText, "by the accurate engine"));
    const nlohmann::json report = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
    EXPECT_EQ(report["settings"]["engine"], "accurate");
    // Index 1 is "Hall", the second of the two ticked groups.
    EXPECT_EQ(report["groups"][1]["engine"], "accurate");
    // ICMT is the identifier of the comment entry in a RIFF file's INFO list. The search runs over
    // the raw bytes and shows that a comment is there, not what it says.
    EXPECT_TRUE(Contains(kvtest::FileText(dir.File("x_Hall.wav")), "ICMT"));
}

// Each case adds options to an otherwise good render and must be refused with a usage error,
// leaving the files planted beforehand and the design untouched.
TEST(CommandLine, RenderRefusesBeforeRenderingAnything) {
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    };
    const Case cases[] = {
        {{"--set", "materials.Concrete.sustain=3"}, "materials.Concrete.sustain: 3 is outside"},
        {{"--window", "65"}, "--window 65: windowSize: 65 is not one of 10, 20"},
        {{"--set", "nosuch=1"}, "nosuch: unknown field"},
        {{"--group", "Nope"}, "no such group (its groups: '** Default **', 'Hall', 'Spare')"},
        {{"--no-overwrite"}, "x_Hall.wav exists"},
        {{"--engine", "fast"}, "--engine: fast not in {classic,accurate}"},
        // An output that is the design or another output, however its path is spelt.
        // (@ marks a file of the test's folder.)
        {{"--report", "@d.kvd"}, "--report would replace the design"},
        {{"--arrivals", "@sub/../x.wav"}, "--arrivals would replace the impulse of group \"** Default **\""},
        {{"--arrivals", "@a.csv", "--report", "@./a.csv"}, "--report would replace --arrivals"},
        // --no-overwrite keeps every output.
        {{"--group", "** Default **", "--no-overwrite", "--report", "@r.json"}, "r.json exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A fresh folder for each case, so that the files one case plants or damages cannot decide
        // the next one.
        TempDir dir;
        const std::string design = SaveTwoGroupDesign(dir);
        const std::vector<uint8_t> designBytes = kvtest::ReadAll(design);
        // "Hall" would write this name, so its presence alone triggers the --no-overwrite refusal.
        // The few bytes are no valid impulse, which makes any rewrite show up below.
        kvtest::WriteAll(dir.File("x_Hall.wav"), {1, 2, 3});
        // Planted for the last case. That one renders the default group alone, whose x.wav does
        // not exist, so the report is the one output in the way.
        kvtest::WriteAll(dir.File("r.json"), {4, 5});
        std::vector<std::string> arguments = {"render", design, dir.File("x.wav")};
        for (const std::string& option : c.options) {
            // "@a.csv" becomes the path of a.csv in this case's folder. "@sub/../x.wav" keeps its
            // detour, and since no folder "sub" is made, the program must see through the path
            // without that folder existing.
            arguments.push_back(option.starts_with('@') ? dir.File(option.substr(1)) : option);
        }
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        EXPECT_EQ(outcome.exitCode, kelvara::kExitUsage);
        EXPECT_TRUE(Contains(outcome.errorText, c.expected)) << outcome.errorText;
        EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("a.csv")));
        // Both planted files must keep their bytes even in the cases without --no-overwrite, where
        // a render that went ahead would have replaced them.
        EXPECT_EQ(kvtest::ReadAll(dir.File("x_Hall.wav")), std::vector<uint8_t>({1, 2, 3}));
        EXPECT_EQ(kvtest::ReadAll(dir.File("r.json")), std::vector<uint8_t>({4, 5}));
        // Matters most for the case that names the design itself as the report file.
        EXPECT_EQ(kvtest::ReadAll(design), designBytes);
    }
}

// --rays counts for every emitter of the rendered groups, also one with a ray count of its own.
TEST(CommandLine, RaysOptionSetsEveryRenderedEmittersRays) {
    TempDir dir;
    TDesignRecord design = kvtest::QuickDesign(300, 0.1);
    kvtest::AddVertex(design, 9, 5.0, 3.0);
    // Slot 1 on vertex 9 again, but in group 0 this time, so the default group has two emitters
    // and its planned rays are a sum.
    kvtest::AddEmitter(design, 1, 9, 0);
    // Index 1 is the emitter just added. With the flag off, its own ray count applies in place of
    // the design's.
    design.emitters[1].useGlobalRays = 0;  // 1000 of its own
    ASSERT_EQ(kvtest::SaveDesign(design, dir.File("d.kvd")), "");
    // Without options the group plans 300 + 1000 = 1300 rays; --rays 150 replaces both counts and
    // gives 300. Had the option changed only the global count, the result would be 1150.
    for (const auto& [options, planned] :
         std::vector<std::pair<std::vector<std::string>, int>>{{{}, 300 + 1000}, {{"--rays", "150"}, 150 + 150}}) {
        std::vector<std::string> arguments = {"render", dir.File("d.kvd"), dir.File("x.wav"),
                                              "-q",     "--report",        dir.File("r.json")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_EQ(RunKelvara(arguments, dir).exitCode, 0);
        const nlohmann::json report = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
        EXPECT_EQ(report["groups"][0]["rays"]["planned"], planned);
    }
}

// The impulse's container follows the output's name, holding the very samples of the WAV file; "-" sends a single
// group's WAV bytes to standard output.
TEST(CommandLine, OutputsFollowTheirExtensionOrGoToStandardOutput) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // Takes the output as it comes and does not put the folder in front, so that "-" can be passed
    // through. Both seeds are fixed, so that the containers hold the same samples and can be
    // compared.
    const auto render = [&](const std::string& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"render", design, output,     "--group", "Hall",          "-q",
                                              "--seed", "5",    "--engine", "classic", "--dither-seed", "9"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return RunKelvara(arguments, dir);
    };
    ASSERT_EQ(render(dir.File("ref.wav")).exitCode, 0);
    // The decoded WAV is what the other containers are measured against.
    const kv::analysis::TSignal reference = kv::analysis::ReadSignalFile(dir.File("ref_Hall.wav"));
    // What is asked for, the file expected for "Hall", and the four bytes with which that
    // container begins.
    struct Written {
        std::string output;
        std::string groupFile;
        std::string magic;
    };
    // The upper-case case shows two things: the extension is recognised whatever its case, and it
    // is kept as spelt in the group's file name.
    for (const Written& c : {Written{"x.flac", "x_Hall.flac", "fLaC"}, Written{"x.AIFF", "x_Hall.AIFF", "FORM"},
                             Written{"x.aif", "x_Hall.aif", "FORM"}}) {
        SCOPED_TRACE(c.output);
        const kvtest::KelvaraOutcome outcome = render(dir.File(c.output));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.errorText;
        const std::vector<uint8_t> bytes = kvtest::ReadAll(dir.File(c.groupFile));
        // Must hold before the first four bytes are taken below.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic);
        // Exact equality is fair here: the design is 16-bit, and these containers store such
        // integer samples without loss.
        EXPECT_EQ(kv::analysis::ReadSignalFile(dir.File(c.groupFile)).channels, reference.channels);
    }
    // "-" is allowed because --group leaves a single impulse; the same output with both ticked
    // groups is among the refusals below.
    const kvtest::KelvaraOutcome piped = render("-", {"--report", dir.File("r.json")});
    ASSERT_EQ(piped.exitCode, 0) << piped.errorText;
    const std::vector<uint8_t> referenceBytes = kvtest::ReadAll(dir.File("ref_Hall.wav"));
    // Standard output must hold the WAV file and nothing more. One stray message printed there
    // would make it differ.
    EXPECT_EQ(std::vector<uint8_t>(piped.outputText.begin(), piped.outputText.end()), referenceBytes);
    EXPECT_EQ(nlohmann::json::parse(kvtest::FileText(dir.File("r.json")))["groups"][0]["file"], "-");
    // The other way round: the impulse goes to a file and the report to standard output. The
    // parser rejects text after the document, so the report must be alone there.
    const kvtest::KelvaraOutcome reported = render(dir.File("y.wav"), {"--report", "-"});
    EXPECT_EQ(nlohmann::json::parse(reported.outputText)["format"], "kelvara-render-report");

    struct Refused {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Each of these conflicts can be told from the arguments and the design alone, so the program
    // has no need to start tracing to refuse.
    const Refused refusals[] = {
        {{"render", design, dir.File("z.mp3")}, "z.mp3: impulses are written as .wav, .flac or .aiff files"},
        {{"render", design, "-"}, "- writes one impulse to standard output and 2 groups would render"},
        {{"render", design, dir.File("z.flac"), "--bit-depth", "32"}, "FLAC holds integer samples"},
        {{"render", design, "-", "--group", "Hall", "--report", "-"}, "--report would replace the impulse"},
        {{"render", design, "-", "--group", "Hall", "--analyze"}, "--analyze prints on standard output"},
    };
    for (const Refused& c : refusals) {
        SCOPED_TRACE(c.expected);
        const kvtest::KelvaraOutcome outcome = RunKelvara(c.arguments, dir);
        EXPECT_EQ(outcome.exitCode, kelvara::kExitUsage);
        EXPECT_TRUE(Contains(outcome.errorText, c.expected)) << outcome.errorText;
        // A pipeline that reads from the program must get no partial data after a refusal.
        EXPECT_EQ(outcome.outputText, "");
        EXPECT_FALSE(std::filesystem::exists(dir.File("z_Hall.mp3")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("z_Hall.flac")));
    }
}

// Multichannel and float impulses from render say their speaker layout (WAVE_FORMAT_EXTENSIBLE); stereo integer
// files and --wav-header classic keep the 44-byte header.
TEST(CommandLine, MultichannelAndFloatFilesGetTheExtensibleHeader) {
    TempDir dir;
    // KV_SOURCE_DIR has to be set in the environment of the test run and point to the source tree;
    // getenv gives a null pointer otherwise, which a std::string cannot be made from.
    const std::string surround = std::string(std::getenv("KV_SOURCE_DIR")) + "/examples/surround-4ch.kvd";
    struct Case {
        std::vector<std::string> options;
        // The size of the fmt chunk, its format tag and the speaker mask. The mask is compared in
        // the 40-byte form alone, so the 0 of the classic case is a filler.
        uint32_t fmtSize, formatTag, channelMask;
    };
    // Mask 0x33 is front left 1, front right 2, back left 0x10 and back right 0x20. Tag 0xFFFE
    // marks the extensible form, tag 3 plain float samples.
    const Case cases[] = {
        {{}, 40, 0xFFFE, 0x33},  // 4 channels of floats: quad
        {{"--bit-depth", "16"}, 40, 0xFFFE, 0x33},
        {{"--wav-header", "classic"}, 16, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formatTag);
        // Few rays and a short length keep the three renders quick; the header does not depend on
        // either.
        std::vector<std::string> arguments = {"render", surround, dir.File("s.wav"), "-q",
                                              "--rays", "100",    "--max-time",      "0.1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.errorText;
        const std::vector<uint8_t> file = kvtest::ReadAll(dir.File("s.wav"));
        // Covers the offsets read below, the last of which is byte 43.
        ASSERT_GT(file.size(), 80u);
        // Reads four bytes, lowest first, as RIFF stores them: 28 00 00 00 in hexadecimal gives
        // 40. The top byte is cast before its shift, since a value of 0x80 or more would otherwise
        // be shifted into the sign of an int.
        const auto u32 = [&](size_t at) {
            return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
        };
        // The RIFF header takes 12 bytes and the name "fmt " four more, so the chunk's size is at
        // 16 and its data starts at 20.
        EXPECT_EQ(u32(16), c.fmtSize);
        // The tag is 16 bits wide; the mask cuts off the channel count that shares these four
        // bytes.
        EXPECT_EQ(u32(20) & 0xFFFF, c.formatTag);
        if (c.fmtSize == 40) {
            // The mask follows the 16 basic bytes of the chunk, the 2 of the extension size and
            // the 2 of the valid bits: 20 + 20 = 40.
            EXPECT_EQ(u32(40), c.channelMask);
        }
    }
    // A stereo 16-bit file keeps the header every reader knows.
    const std::string design = SaveTwoGroupDesign(dir);
    ASSERT_EQ(RunKelvara({"render", design, dir.File("t.wav"), "-q", "--group", "Hall"}, dir).exitCode, 0);
    const std::vector<uint8_t> stereo = kvtest::ReadAll(dir.File("t_Hall.wav"));
    ASSERT_GT(stereo.size(), 44u);
    // The lowest byte of the chunk size is enough to tell 16 from 40.
    EXPECT_EQ(stereo[16], 16);
}

// A design is read in either form, from a file or standard input, by every command that reads one.
TEST(CommandLine, DesignsAreReadAsJsonOrBinaryFromFilesOrStandardInput) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    ASSERT_EQ(RunKelvara({"export", design, dir.File("d.json")}, dir).exitCode, 0);
    // The report on the binary file is the reference. The same text is demanded for a JSON file
    // and for standard input, so info cannot print where the design came from.
    const std::string expected = RunKelvara({"info", design}, dir).outputText;
    EXPECT_EQ(RunKelvara({"info", dir.File("d.json")}, dir).outputText, expected);
    // The last argument names the file that is fed to the process as its standard input.
    EXPECT_EQ(RunKelvara({"info", "-"}, dir, {}, false, dir.File("d.json")).outputText, expected);
    EXPECT_EQ(RunKelvara({"info", "-"}, dir, {}, false, design).outputText, expected);
    // The two exit codes are compared with each other, not with 0: this design may have findings,
    // but both forms must lead to the same ones.
    EXPECT_EQ(RunKelvara({"check", dir.File("d.json"), "--no-trace"}, dir).exitCode,
              RunKelvara({"check", design, "--no-trace"}, dir).exitCode);
    // Both seeds are given here and in the render below; without the dither seed two 16-bit files
    // could differ for a reason that has nothing to do with the design's form.
    const kvtest::KelvaraOutcome rendered =
        RunKelvara({"render", "-", dir.File("j.wav"), "--group", "Hall", "-q", "--seed", "3", "--dither-seed", "1"},
                   dir, {}, false, dir.File("d.json"));
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errorText;
    ASSERT_EQ(
        RunKelvara({"render", design, dir.File("b.wav"), "--group", "Hall", "-q", "--seed", "3", "--dither-seed", "1"},
                   dir)
            .exitCode,
        0);
    EXPECT_EQ(kvtest::ReadAll(dir.File("j_Hall.wav")), kvtest::ReadAll(dir.File("b_Hall.wav")));

    // What is neither is named with the file it came from.
    kvtest::WriteAll(dir.File("notes.txt"), {'h', 'i'});
    // Valid JSON with nothing in it, so the refusal must come from the check of the document and
    // not from the parser.
    kvtest::WriteAll(dir.File("bad.json"), {'{', '}'});
    const kvtest::KelvaraOutcome text = RunKelvara({"info", dir.File("notes.txt")}, dir);
    EXPECT_EQ(text.exitCode, kelvara::kExitLoadFailed);
    EXPECT_TRUE(Contains(text.errorText, "notes.txt is not a Kelvara design")) << text.errorText;
    // Standard input has no file name, so the message must call it "standard input" instead.
    const kvtest::KelvaraOutcome json = RunKelvara({"check", "-"}, dir, {}, false, dir.File("bad.json"));
    EXPECT_EQ(json.exitCode, kelvara::kExitLoadFailed);
    EXPECT_TRUE(Contains(json.errorText, "standard input: format: missing")) << json.errorText;
}

// Group names that differ only where a file name cannot ("a/b" and "a_b") would write one file: refused by the
// render and the classic form before anything is written.
TEST(CommandLine, GroupsWhoseFilesWouldShareANameAreRefused) {
    TempDir dir;
    TDesignRecord design = kvtest::QuickDesign(100, 0.05);
    // "/" cannot stand in a file name and becomes "_", which gives this group the same file as the
    // next one, o_a_b.wav.
    kvtest::AddGroup(design, 1, "a/b", true);
    kvtest::AddGroup(design, 2, "a_b", true);
    const std::string file = dir.File("d.kvd");
    ASSERT_EQ(kvtest::SaveDesign(design, file), "");
    // The first list spells out its type so that the loop can work out its element type; the
    // second, which opens with the design and ends with a scale, is the classic form.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"render", file, dir.File("o.wav")}, {file, dir.File("o.wav"), "1"}}) {
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        EXPECT_EQ(outcome.exitCode, kelvara::kExitUsage) << arguments[0];
        // The message has to name both groups and the file they share, so that the user knows what
        // to rename.
        EXPECT_TRUE(Contains(outcome.errorText, "Groups \"a/b\" and \"a_b\" would both write " + dir.File("o_a_b.wav")))
            << outcome.errorText;
        // The default group's file has no conflict of its own, but must not be left behind either.
        EXPECT_FALSE(std::filesystem::exists(dir.File("o.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("o_a_b.wav")));
    }
}

// The arrivals file takes as much memory as there are arrivals, whatever the limit allows.
TEST(CommandLine, ArrivalsLimitBeyondTheArrivalsCostsNothing) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // The limit is 2 to the power 40. Memory set aside for that many arrivals in advance would run
    // to a terabyte or more, and the render would fail.
    const kvtest::KelvaraOutcome outcome =
        RunKelvara({"render", design, dir.File("x.wav"), "-q", "--arrivals", dir.File("a.csv"), "--arrivals-limit",
                    "1099511627776", "--report", dir.File("r.json")},
                   dir);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errorText;
    const nlohmann::json report = nlohmann::json::parse(kvtest::FileText(dir.File("r.json")));
    EXPECT_EQ(report["arrivals"]["cut"], false);
    // One line is the header. No closing note is subtracted, as the list was not cut.
    EXPECT_EQ(static_cast<int64_t>(LinesOf(kvtest::FileText(dir.File("a.csv"))).size()) - 1,
              report["arrivals"]["written"].get<int64_t>());
}

TEST(CommandLine, DesignsGoToJsonAndBackAndBadDocumentsWriteNothing) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    ASSERT_EQ(RunKelvara({"export", design, dir.File("d.json")}, dir).exitCode, 0);
    ASSERT_EQ(RunKelvara({"import", dir.File("d.json"), dir.File("back.kvd")}, dir).exitCode, 0);
    // Compares what info says of both designs, not the bytes of the two files, so the imported
    // file is free to differ in details that info does not print.
    const kvtest::KelvaraOutcome before = RunKelvara({"info", design, "--json"}, dir);
    const kvtest::KelvaraOutcome after = RunKelvara({"info", dir.File("back.kvd"), "--json"}, dir);
    EXPECT_EQ(before.exitCode, 0);
    EXPECT_EQ(before.outputText, after.outputText);
    const nlohmann::json info = nlohmann::json::parse(before.outputText);
    // The unticked group has to survive the round trip through JSON as well.
    EXPECT_EQ(info["groups"].size(), 3u);

    // The ordered form keeps the fields in the order of the exported file, so the bad document
    // differs from a good one in two values and nothing else.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(kvtest::FileText(dir.File("d.json")));
    // Two mistakes in one document. Both must appear in the message, so import has to go on
    // checking after the first.
    document["walls"][0]["material"] = 7;
    document["maxTime"] = 99;
    // Turns the text into the bytes that WriteAll takes, in a lambda that is called on the spot.
    kvtest::WriteAll(dir.File("bad.json"), [&] {
        const std::string text = document.dump();
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    const kvtest::KelvaraOutcome bad = RunKelvara({"import", dir.File("bad.json"), dir.File("bad.kvd")}, dir);
    EXPECT_EQ(bad.exitCode, kelvara::kExitUsage);
    EXPECT_TRUE(Contains(bad.errorText, "walls[0].material")) << bad.errorText;
    EXPECT_TRUE(Contains(bad.errorText, "maxTime")) << bad.errorText;
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.kvd")));

    // A design that is not there is a load failure, with another exit code than the bad document
    // above, so scripts can tell the two apart.
    EXPECT_EQ(RunKelvara({"info", dir.File("none.kvd")}, dir).exitCode, kelvara::kExitLoadFailed);
}

// Values that the engine renders but the editor does not offer: export names them and writes nothing, so that
// every document it writes imports back.
TEST(CommandLine, ExportWritesOnlyWhatImportTakesBack) {
    struct Case {
        // A plain function pointer suffices, since the lambdas in the table capture nothing.
        void (*change)(TDesignRecord&);
        const char* problem;
    };
    const Case cases[] = {
        {[](TDesignRecord& d) { d.windowSize = 55; }, "windowSize: 55 is not one of 10, 20"},
        {[](TDesignRecord& d) { d.sampleRate = 22050; }, "sampleRate: 22050 is not one of 44100"},
        {[](TDesignRecord& d) { d.globalRays = 77; }, "globalRays: 77 is outside 100..500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        TempDir dir;
        TDesignRecord design = kvtest::QuickDesign(300, 0.1);
        // Changes the record before it is saved, so the odd value reaches the program through an
        // ordinary design file.
        c.change(design);
        ASSERT_EQ(kvtest::SaveDesign(design, dir.File("d.kvd")), "");
        // Shows that the design is good enough to render, so the refusal that follows is about the
        // JSON form alone.
        EXPECT_EQ(RunKelvara({"render", dir.File("d.kvd"), dir.File("x.wav"), "-q"}, dir).exitCode, 0);
        const kvtest::KelvaraOutcome exported = RunKelvara({"export", dir.File("d.kvd"), dir.File("d.json")}, dir);
        EXPECT_EQ(exported.exitCode, kelvara::kExitUsage);
        // The message names the source file first and then the field with its bad value; the next
        // check wants the target named too.
        EXPECT_TRUE(Contains(exported.errorText, dir.File("d.kvd") + ": " + c.problem)) << exported.errorText;
        EXPECT_TRUE(Contains(exported.errorText, dir.File("d.json") + " was not written")) << exported.errorText;
        EXPECT_FALSE(std::filesystem::exists(dir.File("d.json")));
    }
}

// Checks a closed room that must be found clean, then opens the same record on one side, adds a
// wall that hears nothing, and expects exactly the three findings that follow from it.
TEST(CommandLine, CheckTracesTheTickedGroupsToFindLeaksAndDeafReceivers) {
    TempDir dir;
    TDesignRecord design = kvtest::QuickDesign(500, 2.5);
    design.materials[1].reflectionCone = 0.0;  // grazing reflections of wide cones slip out at corners
    ASSERT_EQ(kvtest::SaveDesign(design, dir.File("closed.kvd")), "");
    const kvtest::KelvaraOutcome clean = RunKelvara({"check", dir.File("closed.kvd")}, dir);
    EXPECT_EQ(clean.exitCode, 0) << clean.outputText;
    // The whole output is compared, so one ray that slips out of the closed room would already
    // fail the test. This is why the reflection cone was set to 0 above.
    EXPECT_EQ(clean.outputText, "No problems found.\n");

    design.walls[3].used = 0;             // the left side opens
    kvtest::AddVertex(design, 5, 7, -1);  // a second microphone outside the right wall, which no ray passes
    kvtest::AddVertex(design, 6, 7, 1);
    // Slot 4, between the two vertices just added. The last finding must point back to this slot.
    kvtest::AddWall(design, 4, 5, 6, 1, true);
    ASSERT_EQ(kvtest::SaveDesign(design, dir.File("open.kvd")), "");
    const kvtest::KelvaraOutcome open = RunKelvara({"check", dir.File("open.kvd"), "--json"}, dir);
    EXPECT_EQ(open.exitCode, kelvara::kExitProblemsFound) << open.errorText;
    const nlohmann::json report = nlohmann::json::parse(open.outputText);
    // Gathers the names of the findings in the order of the report; the comparison below holds the
    // program to that order as well.
    std::vector<std::string> checks;
    for (const nlohmann::json& problem : report["problems"]) {
        checks.push_back(problem["check"]);
    }
    EXPECT_EQ(checks, (std::vector<std::string>{"emitter-not-enclosed", "rays-escape", "receiver-unreached"}));
    // The third finding is the unreached receiver. The object is compared whole, so it may carry
    // no fields besides its kind and slot.
    EXPECT_EQ(report["problems"][2]["objects"][0], (nlohmann::json{{"kind", "wall"}, {"slot", 4}}));
    // The escape finding must rest on rays that were really traced and lost.
    EXPECT_GT(report["traced"]["escaped"].get<int64_t>(), 0);
}

// The accurate engine's file states its window: analysing the file alone gives the advice the render gave. A
// classic file states none and gets none.
TEST(CommandLine, AnalyzeGivesTheWindowAdviceTheRenderGave) {
    TempDir dir;
    TDesignRecord design = kvtest::QuickDesign(2000, 0.6);
    ASSERT_EQ(kvtest::SaveDesign(design, dir.File("d.kvd")), "");
    // Picks the lines of advice about the window out of a text that may hold other messages.
    const auto adviceLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            // rfind with position 0 can match only at the start of the line, so this asks whether
            // the line begins with these words.
            if (line.rfind("Advice: window", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    for (const std::string engine : {"accurate", "classic"}) {
        const std::string file = dir.File(engine + ".wav");
        const kvtest::KelvaraOutcome render =
            RunKelvara({"render", dir.File("d.kvd"), file, "-q", "--analyze", "--engine", engine}, dir);
        ASSERT_EQ(render.exitCode, 0) << render.errorText;
        // Both engines must give the advice while rendering. Without this the comparison below
        // could pass with two empty lists.
        ASSERT_EQ(adviceLines(render.errorText).size(), 1u) << render.errorText;
        const kvtest::KelvaraOutcome analyze = RunKelvara({"analyze", file}, dir);
        ASSERT_EQ(analyze.exitCode, 0) << analyze.errorText;
        // The lines must be the same word for word with the accurate engine. For the classic one
        // none may appear, though its render gave one.
        EXPECT_EQ(adviceLines(analyze.errorText),
                  engine == "accurate" ? adviceLines(render.errorText) : std::vector<std::string>{})
            << engine << ": " << analyze.errorText;
    }
}

TEST(CommandLine, AnalyzeAndConvolveARenderedImpulse) {
    TempDir dir;
    TDesignRecord design = kvtest::QuickDesign(2000, 0.6);
    design.minPower = 1e-6;
    ASSERT_EQ(kvtest::SaveDesign(design, dir.File("d.kvd")), "");
    // Has no --engine, so this goes through the default engine.
    const kvtest::KelvaraOutcome render =
        RunKelvara({"render", dir.File("d.kvd"), dir.File("x.wav"), "-q", "--analyze"}, dir);
    ASSERT_EQ(render.exitCode, 0) << render.errorText;
    // The line of results carries the file and the channel, so that several impulses can be told
    // apart in one output.
    EXPECT_TRUE(Contains(render.outputText, dir.File("x.wav") + " ch1: T30 ")) << render.outputText;
    // The sample's band gains fall below what its window of 60 taps can shape.
    // Advice is about the results, not one of them: it goes to standard error.
    EXPECT_TRUE(Contains(render.errorText, "Advice: window 60 cannot shape")) << render.errorText;
    EXPECT_FALSE(Contains(render.outputText, "Advice:")) << render.outputText;

    const kvtest::KelvaraOutcome table = RunKelvara({"analyze", dir.File("x.wav")}, dir);
    EXPECT_EQ(table.exitCode, 0) << table.errorText;
    EXPECT_TRUE(Contains(table.outputText, "Band         EDT s")) << table.outputText;
#ifdef KELVARA_EDITOR_BUILT
    // The picture is drawn by the editor program beside kelvara.
    const kvtest::KelvaraOutcome json =
        RunKelvara({"analyze", dir.File("x.wav"), "--json", "--channel", "1", "--plot", dir.File("p.svg")}, dir);
    ASSERT_EQ(json.exitCode, 0) << json.errorText;
    EXPECT_TRUE(Contains(kvtest::FileText(dir.File("p.svg")), "<svg"));
#else
    // Without the editor no picture is asked for, but the result has the same name in both
    // branches, as the checks below use it either way.
    const kvtest::KelvaraOutcome json = RunKelvara({"analyze", dir.File("x.wav"), "--json", "--channel", "1"}, dir);
    ASSERT_EQ(json.exitCode, 0) << json.errorText;
#endif
    // --channel 1 has to narrow the output to that one channel.
    EXPECT_EQ(nlohmann::json::parse(json.outputText)["channels"].size(), 1u);
    // Asking for a channel that the file does not have is a mistake in the command line, not in
    // the file, hence the usage code.
    EXPECT_EQ(RunKelvara({"analyze", dir.File("x.wav"), "--channel", "5"}, dir).exitCode, kelvara::kExitUsage);
    // A file against itself: every difference that is shown is none.
    const kvtest::KelvaraOutcome same = RunKelvara({"analyze", dir.File("x.wav"), dir.File("x.wav"), "--json"}, dir);
    ASSERT_EQ(same.exitCode, 0) << same.errorText;
    // The last entry of the bands is the one for the whole range, which the next line confirms
    // before its values are used.
    const nlohmann::json broadband = nlohmann::json::parse(same.outputText)["channels"][0]["bands"].back();
    EXPECT_EQ(broadband["band"], "broadband");
    // Exactly 0 and no tolerance: both sides come from the same file and the same calculation.
    EXPECT_EQ(broadband["c80Db"]["differenceJnd"], 0.0);
    EXPECT_TRUE(
        Contains(RunKelvara({"analyze", dir.File("x.wav"), dir.File("x.wav")}, dir).outputText, "C80 dB B  JNDs"));
    // --channel belongs to the analysis of one file and is refused in a comparison of two.
    EXPECT_EQ(RunKelvara({"analyze", dir.File("x.wav"), dir.File("x.wav"), "--channel", "1"}, dir).exitCode,
              kelvara::kExitUsage);

    const kvtest::KelvaraOutcome convolve =
        RunKelvara({"convolve", dir.File("x.wav"), dir.File("x.wav"), dir.File("wet.wav"), "--wet", "-3"}, dir);
    ASSERT_EQ(convolve.exitCode, 0) << convolve.errorText;
    kvtest::WavContent dry;
    kvtest::WavContent wet;
    ASSERT_TRUE(kvtest::ReadWav(dir.File("x.wav"), dry));
    ASSERT_TRUE(kvtest::ReadWav(dir.File("wet.wav"), wet));
    // A full convolution of N and M samples has N + M - 1, here with the impulse on both sides:
    // 1000 frames would give 1999. A shorter result would mean that the tail was cut.
    EXPECT_EQ(wet.Frames(), 2 * dry.Frames() - 1);
    EXPECT_EQ(wet.channels, dry.channels);
}

// convolve's levels are gains on the inputs as they are; --normalize alone scales the result to a peak.
TEST(CommandLine, ConvolveLevelsAreAbsoluteUnlessNormalized) {
    TempDir dir;
    kv::analysis::TSignal dry;
    dry.sampleRateHz = 48000;
    dry.channels = {{0.25, -0.5, 0.125, 0.0}};
    // A copy, to take over the sample rate; the next line replaces the samples.
    kv::analysis::TSignal impulse = dry;
    impulse.channels = {{0.5, 0.0, 0.25}};
    kv::analysis::WriteFloatWav(dir.File("dry.wav"), dry);
    kv::analysis::WriteFloatWav(dir.File("ir.wav"), impulse);
    // Runs convolve on the two files with the given options and returns the largest absolute
    // sample of the result. o.wav is replaced by each run.
    const auto peakOf = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"convolve", dir.File("dry.wav"), dir.File("ir.wav"), dir.File("o.wav")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errorText;
        double peak = 0.0;
        const kv::analysis::TSignal result = kv::analysis::ReadSignalFile(dir.File("o.wav"));
        for (const double sample : result.channels.at(0)) {
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    };
    // The convolution's largest sample: -0.5 * 0.5 = -0.25, beside 0.25 * 0.25 + 0.125 * 0.5 = 0.125.
    const struct {
        std::vector<std::string> options;
        // -20 dB is a factor of 0.1, so 0.25 becomes 0.025. With --dry 0 the largest samples fall
        // on the same position with the same sign: -0.5 - 0.025 = -0.525. A bare --normalize aims
        // at -1 dB, about 0.891, and -6 dB is about 0.501.
        double peak;
    } cases[] = {
        {{}, 0.25},
        {{"--wet", "-20"}, 0.025},
        {{"--wet", "-20", "--dry", "0"}, 0.525},  // the dry sample -0.5 with the wet -0.025
        {{"--normalize"}, std::pow(10.0, -1.0 / 20)},
        {{"--normalize", "-6"}, std::pow(10.0, -6.0 / 20)},
        {{"--wet", "-20", "--normalize"}, std::pow(10.0, -1.0 / 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? std::string("no options") : c.options[0]);
        // The samples pass through a file of 32-bit floats, so they cannot be compared exactly.
        EXPECT_NEAR(peakOf(c.options), c.peak, 1e-6);
    }
}

// Inputs that would give garbage or unbounded work are refused, naming what is wrong; nothing is written.
TEST(CommandLine, AnalyzeAndConvolveRefuseWhatTheyCannotReadSoundly) {
    TempDir dir;
    kv::analysis::TSignal signal;
    signal.sampleRateHz = 48000;
    // Two channels of 4800 samples, silent but for one sample, so that good.wav is a plain valid
    // input.
    signal.channels.assign(2, std::vector<double>(4800, 0.0));
    signal.channels[0][0] = 1.0;
    kv::analysis::WriteFloatWav(dir.File("good.wav"), signal);
    // Index 1202 of channel index 1 is "sample 1203 of channel 2" in the messages, which count
    // from 1. good.wav was written before this line and stays free of it.
    signal.channels[1][1202] = std::numeric_limits<double>::quiet_NaN();
    kv::analysis::WriteFloatWav(dir.File("nan.wav"), signal);
    // A header that claims 100 MHz (bytes 24-27: the rate; 28-31: bytes per second).
    std::vector<uint8_t> fast = kvtest::ReadAll(dir.File("good.wav"));
    // 800000000 is the rate times 8 bytes a frame, two channels of 4-byte floats. Both fields are
    // changed together, so the rate is the thing to refuse and not a contradiction between them.
    for (const auto& [at, value] : {std::pair{24, 100000000u}, std::pair{28, 800000000u}}) {
        for (int byte = 0; byte < 4; ++byte) {
            // Writes the lowest byte first: 100000000 is 0x05F5E100 and becomes 00 E1 F5 05.
            fast[static_cast<size_t>(at + byte)] = static_cast<uint8_t>(value >> (8 * byte));
        }
    }
    kvtest::WriteAll(dir.File("fast.wav"), fast);

    struct Case {
        std::vector<std::string> arguments;  // @ marks a file of the test's folder
        // An input that cannot be used is a load failure; a bad level on the command line is a
        // usage error.
        int exitCode;
        std::string expected;
    };
    const Case cases[] = {
        {{"analyze", "@nan.wav"}, kelvara::kExitLoadFailed, "nan.wav\": sample 1203 of channel 2 is not a number"},
        {{"convolve", "@good.wav", "@nan.wav", "@out.wav"}, kelvara::kExitLoadFailed, "sample 1203 of channel 2"},
        {{"convolve", "@nan.wav", "@good.wav", "@out.wav"}, kelvara::kExitLoadFailed, "sample 1203 of channel 2"},
        {{"analyze", "@fast.wav"}, kelvara::kExitLoadFailed, "100000000 Hz, outside 1 Hz to 768 kHz"},
        {{"convolve", "@missing.wav", "@good.wav", "@out.wav"}, kelvara::kExitLoadFailed, "missing.wav"},
        {{"convolve", "@good.wav", "@good.wav", "@out.wav", "--wet", "nan"},
         kelvara::kExitUsage,
         "nan is not a finite number of dB"},
        {{"convolve", "@good.wav", "@good.wav", "@out.wav", "--dry", "inf"},
         kelvara::kExitUsage,
         "inf is not a finite number of dB"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.starts_with('@') ? dir.File(argument.substr(1)) : argument);
        }
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.expected;
        EXPECT_TRUE(Contains(outcome.errorText, c.expected)) << outcome.errorText;
        // The folder is shared by the cases, so out.wav must stay absent through the whole table.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav"))) << c.expected;
    }
}

// A document that never ends or nests without end is refused at once, with one line.
TEST(CommandLine, ImportRefusesEndlessAndDeeplyNestedDocuments) {
    TempDir dir;
    std::string deep = R"({"format": "kelvara-design", "a": )";
    for (int level = 0; level < 20000; ++level) {
        deep += R"({"b": 1, "b": )";
    }
    // Closes the 20000 levels and then the outermost object, so the document is well formed and
    // its depth is what gets it refused.
    deep += "2" + std::string(20000, '}') + "}";
    kvtest::WriteAll(dir.File("deep.json"), std::vector<uint8_t>(deep.begin(), deep.end()));
    // The endless input is refused as unreadable, at the size limit; the nested one was read in
    // full and is refused for its content, hence the two exit codes.
    const struct {
        std::string input;
        int exitCode;
        std::string expected;
    } cases[] = {
        {"/dev/zero", kelvara::kExitLoadFailed, "/dev/zero is larger than 64 MB: not a design"},
        {dir.File("deep.json"), kelvara::kExitUsage, "not a design: nested more than 16 levels deep"},
    };
    for (const auto& c : cases) {
        const kvtest::KelvaraOutcome outcome = RunKelvara({"import", c.input, dir.File("d.kvd")}, dir);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.input;
        EXPECT_TRUE(Contains(outcome.errorText, c.expected)) << outcome.errorText;
        // Keeps the message short: it may neither quote the document nor spend words on each of
        // the 20000 levels.
        EXPECT_LT(outcome.errorText.size(), 400u);
        EXPECT_FALSE(std::filesystem::exists(dir.File("d.kvd")));
    }
}

// Results that cannot be delivered are a failure, not a success: standard output on a full disk.
TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    for (const std::string& command : {"info " + design, "info --json " + design, "export " + design + " -"}) {
        // The shell does the redirection. /dev/full accepts being opened and then fails each write
        // as a full disk would, so the error shows up when the output is written or flushed, which
        // the program has to check.
        const int status = std::system(
            (std::string(KELVARA_BINARY) + " " + command + " > /dev/full 2> " + dir.File("err.txt")).c_str());
        // std::system returns a wait status, and the exit code can be taken from it only if the
        // process ended by itself.
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), kelvara::kExitGroupFailed) << command;
        // The system's own text for the error must reach standard error, which is why that stream
        // goes to a file here.
        EXPECT_TRUE(Contains(kvtest::FileText(dir.File("err.txt")), "No space left on device")) << command;
    }
}

// A pipe as an output gets the bytes a file would, or is refused before anything is done: a render writes its
// impulse front to back (also beside another group, which renders into a scratch file), while convolve's file
// is completed at its end and cannot go to a pipe.
TEST(CommandLine, APipeAsAnOutputGetsTheWholeFileOrIsRefused) {
    TempDir dir;
    const std::string design = SaveTwoGroupDesign(dir);
    // The name that "Hall" gets from the output o.wav, so the render meets a pipe where it would
    // have made a file.
    const std::string pipe = dir.File("o_Hall.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<uint8_t> piped;
    // Opening a pipe for reading waits for a writer, so it needs a thread of its own, started
    // before the render. Until the join `piped` belongs to that thread, and no ASSERT may come in
    // between: leaving the test with the thread unjoined would end the whole process.
    std::thread reader([&] { piped = kvtest::ReadAll(pipe); });
    // Renders both ticked groups with a fixed dither seed, so that the run into the pipe and the
    // later one into files can be compared.
    const auto render = [&](const std::string& output) {
        return RunKelvara({"render", design, dir.File(output), "-q", "--dither-seed", "5", "--threads", "2"}, dir);
    };
    const kvtest::KelvaraOutcome intoPipe = render("o.wav");
    // Should the render never open the pipe, a writer that comes and goes lets the reader finish.
    const int unblock = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // Without a reader at the other end this open fails at once and gives -1. That is the normal
    // course, as the reader has finished after a good render, and there is nothing to close.
    if (unblock >= 0) {
        ::close(unblock);
    }
    reader.join();
    EXPECT_EQ(intoPipe.exitCode, 0) << intoPipe.errorText;
    ASSERT_EQ(render("f.wav").exitCode, 0);
    // The reference is the same group rendered into a regular file.
    EXPECT_EQ(piped, kvtest::ReadAll(dir.File("f_Hall.wav")));
    // The render must have written into the pipe and not put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    // Nobody reads from the pipe any more, so an ordinary open for writing would wait forever. The
    // refusal has to come before that.
    const kvtest::KelvaraOutcome convolve = RunKelvara({"convolve", dir.File("f.wav"), dir.File("f.wav"), pipe}, dir);
    EXPECT_EQ(convolve.exitCode, kelvara::kExitUsage);
    EXPECT_TRUE(Contains(convolve.errorText, "o_Hall.wav is not a regular file")) << convolve.errorText;
}

}  // namespace
