// The session's model part, for the targets of the model's readers that
// link no loader (the loader's target installs a whole session): the
// readers reach its settings and the files it holds.
#pragma once

#include "keldana/model/model_session.h"

namespace fuzz {

inline void install_model_part_of_session()
{
    static ModelSession session;
    install_model_session(&session);
}

}  // namespace fuzz
