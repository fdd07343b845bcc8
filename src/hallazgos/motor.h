#pragma once
// The findings run: the fixed sequence of steps over one finished analysis.
#include <vector>

#include "corrida/analisis.h"
#include "corrida/tipos.h"

namespace hallazgos {

// Always a list; an analysis that yields nothing gives the empty list. Sets
// the phase `armando`; trace lines while QUORVANE_TRAZA exists.
std::vector<corrida::Hallazgo> build_findings(const corrida::FindingsInput& entrada);

}  // namespace hallazgos
