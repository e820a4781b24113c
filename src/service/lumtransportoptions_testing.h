// For tests: the fixed transport options that every request carries, as a list to compare libcurl's state with.
#ifndef LUMTRANSPORTOPTIONS_TESTING_H
#define LUMTRANSPORTOPTIONS_TESTING_H

#include "lumtransportoptions.h"

#include <QtCore/QVector>

/// Every option that applyTransportOptions() sets, with its value.
QVector<LumCurlOption> transportOptions();

#endif
