#include "keldana/density/property_selection.h"

#include "common/worker_pool.h"

#include <cassert>

PropertySelection& property_selection()
{
    // Workers read the job's snapshot (evaluated_model() and the like), never the live store.
    assert(!on_worker_thread());
    static PropertySelection selection;
    return selection;
}
