#include "keldana/loader/critical_point_store.h"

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
