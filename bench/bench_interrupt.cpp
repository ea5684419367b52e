// How soon an LVS run can stop when its user asks (Ctrl-C): the longest
// stretches of the run without a check for a pending request, each with the
// time into the run at which it began and the stage it lay in.
//
//   bench_interrupt LAYOUT SCHEMATIC... [-f yaml|json|lyrdb] [--short-layer L,D]... [--stop-at SECONDS]
//
// The stages are those of `zarvo lvs`: the schematic files loaded, the run,
// the report written as text and as a file (to a temporary file, removed).
// With --stop-at, the check answers yes from then on, and the time the run
// took to return is printed instead: what a user waits after Ctrl-C.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/lvs_run.hpp"
#include "app/schematics.hpp"
#include "netlist/file_io.hpp"
#include "netlist/interrupt.hpp"

using namespace zarvo;
using Clock = std::chrono::steady_clock;

namespace {

struct Gap {
    double start = 0;
    double seconds = 0;
    const char* stage = "";
};

Clock::time_point started;
Clock::time_point last_check;
const char* stage = "";             // the stage now
const char* stage_at_check = "";    // the stage of the last check
std::vector<Gap> gaps;  // the longest, at most kKept
constexpr size_t kKept = 8;
double stop_at = -1;
size_t checks = 0;

double since_start(Clock::time_point t) { return std::chrono::duration<double>(t - started).count(); }

void note_gap(Clock::time_point now) {
    const Gap gap{since_start(last_check), std::chrono::duration<double>(now - last_check).count(), stage_at_check};
    last_check = now;
    stage_at_check = stage;
    if (gaps.size() == kKept && gap.seconds <= gaps.back().seconds) return;
    if (gaps.size() == kKept) gaps.pop_back();
    gaps.insert(std::upper_bound(gaps.begin(), gaps.end(), gap,
                                 [](const Gap& a, const Gap& b) { return a.seconds > b.seconds; }),
                gap);
}

bool poll() noexcept {
    const auto now = Clock::now();
    ++checks;
    note_gap(now);
    return stop_at >= 0 && since_start(now) >= stop_at;
}

// Stages are only named: a gap is not cut where one begins.
void enter(const char* name) { stage = name; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    app::ReportFormat format = app::ReportFormat::Yaml;
    std::vector<shorts::LayerSpec> short_layers;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-f" && i + 1 < argc) {
            const auto parsed = app::parse_report_format(argv[++i]);
            if (!parsed) return 2;
            format = *parsed;
        } else if (arg == "--short-layer" && i + 1 < argc) {
            int l = 0, d = 0;
            if (std::sscanf(argv[++i], "%d,%d", &l, &d) != 2) return 2;
            short_layers.push_back({l, d});
        } else if (arg == "--stop-at" && i + 1 < argc) {
            stop_at = std::strtod(argv[++i], nullptr);
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() < 2) {
        std::fprintf(stderr,
                     "usage: bench_interrupt LAYOUT SCHEMATIC... [-f yaml|json|lyrdb] [--short-layer L,D]... "
                     "[--stop-at SECONDS]\n");
        return 2;
    }
    netlist::set_interrupt_poll(&poll);
    started = last_check = Clock::now();

    auto outcome = [&]() -> app::Outcome<void> {
        enter("load schematics");
        std::vector<netlist::SchematicSpec> specs;
        for (size_t k = 1; k < positional.size(); ++k) specs.push_back(app::split_schematic_spec(positional[k]));
        auto schematics = app::load_lvs_schematics(specs);
        if (!schematics) return std::unexpected(schematics.error());
        enter("run");
        config::LvsOptions options;
        options.short_layers = short_layers;
        auto run = app::check_layout_schematics(std::move(*schematics), positional[0], options,
                                                format == app::ReportFormat::Lyrdb);
        if (!run) return std::unexpected(run.error());
        enter("report text");
        auto text = app::lvs_report(*run, positional[0], format);
        if (!text) return std::unexpected(text.error());
        enter("report file");
        const auto out = std::filesystem::temp_directory_path() / "bench_interrupt.out";
        auto written = netlist::write_file(out, *text);
        std::filesystem::remove(out);
        if (!written) return std::unexpected(app::Error{written.error().to_string()});
        enter("released");
        return {};
    }();
    note_gap(Clock::now());
    const double total = since_start(Clock::now());
    if (stop_at >= 0) {
        std::printf("stop asked at %.2f s, run returned at %.2f s (%.3f s later): %s\n", stop_at, total,
                    total - stop_at, outcome ? "finished" : outcome.error().message.c_str());
        return 0;
    }
    if (!outcome) std::printf("failed: %s\n", outcome.error().message.c_str());
    std::printf("run %.2f s, %zu checks; longest stretches without one:\n", total, checks);
    for (const Gap& g : gaps) std::printf("  %8.3f s from %8.3f s  %s\n", g.seconds, g.start, g.stage);
    return 0;
}
