// The spherical density tables of prepared models, kept between
// preparations so that a model prepared again reads them instead of
// tabulating again.
#include "keldana/density/pseudoatom_terms_internal.h"

#include "common/worker_pool.h"
#include "common/worker_rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Tables made for earlier preparations, by their key: a model prepared
// again after an edit that leaves an atom's sets alone (most edits, every
// cluster and settings change) reads them instead of tabulating again.
// Null for a sum that cannot be tabulated.  Emptied when it grows past
// TABLE_STORE_LIMIT; prepared models keep what they use.
constexpr std::size_t TABLE_STORE_LIMIT = 512;
std::mutex table_store_mutex;
std::map<std::vector<double>, std::shared_ptr<const SphericalDensityTable>> table_store;

}  // namespace

void request_spherical_tables(const PreparedDensityModel& prepared, PreparedPseudoatom& atom,
                              std::map<std::vector<double>, int>& known, std::vector<TableRequest>& requests)
{
    for (int table = 0; table < SPHERICAL_TABLES; ++table) {
        atom.spherical_table[table] = -1;
        // The sets in the table, with their weights.
        std::vector<std::pair<int, double>> sets = {{table, 1.0}};
        if (table == CORE_AND_VALENCE_TABLE)
            sets = {{PAIR_SET_CORE, 1.0}, {PAIR_SET_VALENCE, atom.valence_weight}};
        TableRequest request;
        // Rounded up to a quarter Angstrom, so atoms whose radii differ a
        // little (by their multipoles or occupancy) share the table.
        const double needed =
            table == PAIR_SET_CORE || table == CORE_AND_VALENCE_TABLE ? atom.core_radius : atom.radius;
        request.range = std::ceil(needed * 4.0) / 4.0;
        request.key = {request.range};
        for (int u = atom.function_begin; u < atom.function_end; ++u) {
            const PreparedSlaterFunction& f = prepared.functions[u];
            request.sum.functions.push_back({f.power, f.exponent, f.normalisation});
            request.key.insert(request.key.end(), {static_cast<double>(f.power), f.exponent, f.normalisation});
        }
        for (const auto& [set, weight] : sets)
            for (int p = atom.pair_begin[set]; p < atom.pair_begin[set + 1]; ++p) {
                const PreparedOrbitalPair& pair = prepared.pairs[p];
                const SphericalPairSum::Pair term = {pair.first - atom.function_begin,
                                                     pair.second - atom.function_begin, weight * pair.coefficient};
                request.sum.pairs.push_back(term);
                request.key.insert(request.key.end(), {static_cast<double>(term.first),
                                                       static_cast<double>(term.second), term.coefficient});
            }
        if (request.sum.pairs.empty())
            continue;
        const auto [found, added] = known.emplace(request.key, static_cast<int>(requests.size()));
        if (added)
            requests.push_back(std::move(request));
        atom.spherical_table[table] = found->second;
    }
}

void resolve_spherical_tables(const std::vector<TableRequest>& requests, PreparedDensityModel& prepared)
{
    std::vector<std::shared_ptr<const SphericalDensityTable>> tables(requests.size());
    std::vector<std::size_t> missing;
    {
        const std::lock_guard<std::mutex> lock(table_store_mutex);
        for (std::size_t r = 0; r < requests.size(); ++r) {
            const auto found = table_store.find(requests[r].key);
            if (found != table_store.end())
                tables[r] = found->second;
            else
                missing.push_back(r);
        }
    }
    // The largest sums first (a table's time grows with its pairs): the
    // workers then end close together instead of one taking a large table
    // last.
    std::stable_sort(missing.begin(), missing.end(), [&](std::size_t a, std::size_t b) {
        return requests[a].sum.pairs.size() > requests[b].sum.pairs.size();
    });
    run_parallel(static_cast<int>(missing.size()), worker_thread_count(), [&](int k) {
        auto built = std::make_shared<SphericalDensityTable>();
        const std::size_t r = missing[static_cast<std::size_t>(k)];
        if (build_spherical_density_table(requests[r].sum, requests[r].range, *built))
            tables[r] = std::move(built);
    });
    if (!missing.empty()) {
        const std::lock_guard<std::mutex> lock(table_store_mutex);
        if (table_store.size() + missing.size() > TABLE_STORE_LIMIT)
            table_store.clear();
        for (std::size_t r : missing)
            table_store.emplace(requests[r].key, tables[r]);
    }
    std::vector<int> index(requests.size(), -1);
    for (std::size_t r = 0; r < requests.size(); ++r)
        if (tables[r]) {
            index[r] = static_cast<int>(prepared.spherical_tables.size());
            prepared.spherical_tables.push_back(tables[r]);
        }
    for (std::size_t i = 1; i < prepared.atoms.size(); ++i)
        for (int& t : prepared.atoms[i].spherical_table)
            if (t >= 0)
                t = index[static_cast<std::size_t>(t)];
}
