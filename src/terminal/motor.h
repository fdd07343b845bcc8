#pragma once
// The findings engine with every finder of the folders above the engine and
// the notes of the big files: what the window, the windowless analysis and
// the scheduled run all hand an analysis.
#include "corrida/analisis.h"

namespace terminal {

void plug_findings_engine(corrida::RunOptions& opciones);

}  // namespace terminal
