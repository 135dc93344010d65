/*
 * Keeps the critical-point list, the ring atoms and the search settings as function-local statics,
 * each made at its first call.
 */
#include "keldana/loader/critical_point_store.h"

#include "keldana/model/load_defaults.h"

namespace {

void reset_search_settings() { critical_point_search_settings() = CriticalPointSearchSettings{}; }

}  // namespace

CriticalPointList& critical_point_list()
{
    static CriticalPointList list;
    return list;
}

RingAtomList& ring_atom_list()
{
    static RingAtomList list;
    return list;
}

CriticalPointSearchSettings& critical_point_search_settings()
{
    static CriticalPointSearchSettings settings;
    // This runs once, at the first call, so the load-time reset is registered only once.
    static const bool registered = (register_load_time_reset(reset_search_settings), true);
    (void)registered;
    return settings;
}
