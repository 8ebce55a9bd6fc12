// The one re-entrant lock over every bar series of the process and the bar builder.
//
// KData members, MDCenter and MDTick take it; a caller may hold it around several calls
// to see a consistent picture. It is a leaf towards other libraries: nothing calls into
// the gateway or waits for another thread while holding it.
#pragma once

#include "common/sync.h"

// The lock; never destroyed (threads may still feed quotes while static destructors run).
CCritSec& series_lock();
