// The last steps on the net errors: joining two-endpoint errors of one kind
// that share an endpoint into one error per connected set.
#pragma once

#include "core/lvs/lvs_result.hpp"

namespace zarvo::lvs {

// Entries with other than two endpoints first, unchanged; then one entry
// per connected set of missing-in-layout pairs, then of
// missing-in-schematic pairs, endpoints in first-seen order. Leaves `ok`.
void merge_net_errors(LvsResult& result);

}  // namespace zarvo::lvs
