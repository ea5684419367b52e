// GDSII layout files: loading, extraction with and without flattening, the
// port table, pin groups, and whole LVS runs with their three reports, with
// short detection for small layouts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/lvs_run.hpp"
#include "core/extract/flattened_size.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/pin_groups.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/base_cell_name.hpp"
#include "core/gds/cell_settings.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/gds/gds_reader.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist_properties.hpp"
#include "rdb/item_filter.hpp"

namespace {

using namespace zarvo;

// A layout may legitimately ask for millions of instances (the loader's
// bound is 20 million); past this many, an input is left to that bound's
// own tests, beyond what one fuzzing process can hold.
constexpr uint64_t kBudget = 20'000;
// And a memory for those instances that long names reach below that count.
constexpr uint64_t kBudgetBytes = 64'000'000;
// Ports piled up at one point pair every way: a few thousand instances make
// millions of nets. Past this many, the round trips and runs are left to the
// extraction's memory bound and its own tests.
constexpr size_t kNetBudget = 200'000;
// Short detection on the waveguide layer, and across it and the next, for
// layouts of this many instances or fewer: every pair of piled-up copies is
// a short, and a few thousand make millions, a run past the fuzzer's time.
constexpr uint64_t kShortsBudget = 64;

uint64_t instance_count(const gds::GdsLibrary& library) {
    uint64_t total = 0;
    for (const gds::GdsStructure& s : library.structures)
        for (const gds::GdsElement& e : s.elements) {
            if (std::holds_alternative<gds::GdsSref>(e)) ++total;
            if (const auto* a = std::get_if<gds::GdsAref>(&e); a && a->columns > 0 && a->rows > 0)
                total += static_cast<uint64_t>(a->columns) * static_cast<uint64_t>(a->rows);
        }
    return total;
}

// The bytes as a file that run_lvs can open by name, without touching the disk.
struct MemoryFile {
    int fd;
    std::string path;
    explicit MemoryFile(std::string_view bytes) : fd(::memfd_create("layout.gds", MFD_CLOEXEC)) {
        path = "/proc/self/fd/" + std::to_string(fd);
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether every "instance,port" reference of the netlist reads back as
// itself. A layout may name an instance "a,b" or " a ", which that text
// cannot carry: the reader splits at the first comma and trims.
bool references_survive_text(const netlist::ExtractedNetlist& n) {
    auto survives = [](const netlist::InstancePort& p) {
        auto back = netlist::InstancePort::parse(p.to_string());
        return back && *back == p;
    };
    for (const auto& net : n.nets)
        if (!survives(net.p1) || !survives(net.p2)) return false;
    for (const auto& [name, target] : n.ports)
        if (!survives(target)) return false;
    return true;
}

void write_flat(const netlist::ExtractedNetlist& n) {
    // Names from the layout may not be UTF-8, which only the writers refuse.
    if (n.to_yaml() && n.to_json() && references_survive_text(n)) {
        fuzz::check_round_trip(n, [](const netlist::ExtractedNetlist& r) { return r.to_yaml(); },
                               [](std::string_view t) { return netlist::extracted_netlist_from_yaml(t); },
                               "extracted netlist YAML round trip");
        fuzz::check_round_trip(n, [](const netlist::ExtractedNetlist& r) { return r.to_json(); },
                               [](std::string_view t) { return netlist::extracted_netlist_from_json(t); },
                               "extracted netlist JSON round trip");
    }
}

void run_lvs_reports(const std::string& path, const netlist::RecursiveNetlist& schematics,
                     const config::LvsOptions& options = {}) {
    auto run = app::run_lvs(schematics, path, options);
    if (!run) return;
    for (auto format : {app::ReportFormat::Yaml, app::ReportFormat::Json, app::ReportFormat::Lyrdb}) {
        auto text = app::lvs_report_text(*run, path, format);
        if (format == app::ReportFormat::Lyrdb && text &&
            rdb::filter_items(*text, [](std::string_view) { return true; }) != *text) {
            fuzz::fail("filtering our own report changed it", *text);
        }
    }
}

// Cells built as the bytes are read are the cells of the library read
// whole, and a file one reader refuses the other refuses with the same text.
void check_cells_as_read(std::string_view bytes, const netlist::Result<gds::GdsLibrary>& library) {
    const gds::ExpansionLimits limits{kBudget, kBudgetBytes};
    auto read = gds::read_gds_cells(bytes, limits);
    if (read.has_value() != library.has_value())
        fuzz::fail("reading into cells and reading whole disagree on whether the bytes read",
                   read ? library.error().to_string() : read.error().to_string());
    if (!library) {
        if (read.error().to_string() != library.error().to_string())
            fuzz::fail("reading into cells gave another error", read.error().to_string());
        return;
    }
    // The context structure's references are not cells and count nothing.
    gds::GdsLibrary cells_only, contexts;
    for (const gds::GdsStructure& s : library->structures)
        (s.name == gds::kContextInfoCell ? contexts : cells_only).structures.push_back(s);
    if (read->library.structures != contexts.structures) fuzz::fail("reading into cells kept other structures");
    if ((read->overrun && !read->overrun->past_memory()) != (instance_count(cells_only) > kBudget))
        fuzz::fail("reading into cells counted the instances otherwise");
    if (read->overrun != gds::expansion_overrun(*library, limits))
        fuzz::fail("reading into cells and reading whole refuse at other elements");
    if (read->overrun) return;
    std::vector<gds::LayoutCell> whole;
    for (const gds::GdsStructure& s : cells_only.structures) whole.push_back(gds::cell_from_gds_struct(s));
    if (read->cells != whole) fuzz::fail("reading into cells built other cells");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto library = gds::read_gds(bytes);
    check_cells_as_read(bytes, library);
    if (!library || instance_count(*library) > kBudget) return 0;
    const bool shorts = instance_count(*library) <= kShortsBudget;
    auto loaded = gds::gds_layout_from_library(std::move(*library));
    if (!loaded) return 0;
    // Each instance of a cell has a name of its own.
    for (const auto& [name, cell] : loaded->cells) {
        std::unordered_set<std::string_view> names;
        for (const gds::CellInstance& inst : cell.instances)
            if (!names.insert(inst.name).second) fuzz::fail("a cell holds two instances of one name", inst.name);
    }
    // Several top cells are read as a caller that chose the first would.
    if (auto tops = gds::top_cell_candidates(*loaded); tops.size() > 1) loaded->chosen_top_cell = tops.front();
    const gds::GdsLayout& layout = *loaded;

    (void)gds::find_reference_cycle(layout);
    extract::ComponentPortTable table = extract::ports_by_base_name(layout);
    for (auto style : {netlist::OutputStyle::Yaml, netlist::OutputStyle::JsonPretty}) {
        netlist::TextWriter w(style);
        extract::write_port_table(w, table);
        (void)std::move(w).finish();
    }
    (void)extract::equivalent_ports_from_pins(layout);
    // The recorded settings that instance matching reads on a tie.
    for (const auto& [cell, text] : layout.cell_settings) (void)gds::parse_cell_settings(text);

    // Every cell a sub-netlist: the hierarchy below the top flattened whole.
    extract::HierarchySet every;
    netlist::RecursiveNetlist schematics;
    for (const auto& [name, cell] : layout.cells) {
        every.insert(gds::base_cell_name(name));
        schematics.insert_or_assign(gds::base_cell_name(name), netlist::GfNetlist{});
    }
    bool flattens = true;
    if (auto top = gds::find_top_cell(layout)) {
        uint64_t n = extract::flattened_instance_count(layout, layout.cells.at(*top), every, gds::kMaxLayoutInstances);
        flattens = n <= kBudget || n > gds::kMaxLayoutInstances;  // small, or refused at once
    }

    auto plain = extract::extract_loaded_layout(layout, 1, {});
    if (plain && plain->netlist.nets.size() > kNetBudget) return 0;
    if (plain) write_flat(plain->netlist);
    if (flattens) {
        auto flat = extract::extract_loaded_layout(layout, 1000, every);
        if (flat && flat->netlist.nets.size() > kNetBudget) return 0;
        if (flat) write_flat(flat->netlist);
    }

    MemoryFile file(bytes);
    if (file.fd < 0) return 0;
    run_lvs_reports(file.path, {});
    if (shorts) {
        config::LvsOptions options;
        options.short_layers = {{1, 0}};
        options.connected_layers = {{{1, 0}, {2, 0}}};
        run_lvs_reports(file.path, {}, options);
    }
    if (flattens) run_lvs_reports(file.path, schematics);
    if (plain) {
        // The layout against its own netlist, as a schematic.
        netlist::RecursiveNetlist own;
        own.insert_or_assign("own", netlist::extracted_to_gf(plain->netlist));
        run_lvs_reports(file.path, own);
    }
    return 0;
}
