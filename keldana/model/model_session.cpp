#include "keldana/model/model_session.h"

#include "common/worker_pool.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace {

ModelSession* installed = nullptr;

}  // namespace

ModelSession& model_session()
{
    // Workers read the job's input, never the live session.
    assert(!on_worker_thread());
    if (!installed) {
        std::fputs("Keldana: a store was read before any session was installed\n", stderr);
        std::abort();
    }
    return *installed;
}

void install_model_session(ModelSession* session) { installed = session; }
