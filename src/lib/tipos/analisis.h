#pragma once
// What an analysis leaves in memory and its summary. Placeholders: the
// analysis run fills these records with their fields.
#include <cstdint>

namespace lib {

// Folder tree, root ids, findings and analysed files of the held analysis.
struct HeldAnalysis {};

// The summary of one analysis (sent with `terminado`, saved as resumen.json).
struct Resumen {};

// One entry of the analysis history analisis.json.
struct Registro {};

}  // namespace lib
