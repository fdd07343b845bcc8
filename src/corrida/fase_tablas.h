#pragma once
// The run's table phase: where the table copies live, the removal of an old
// "diario" in the data folder, the choice of "cambios" or "tabla", and the
// volume tables (read by tubo) in the form the walks consume.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "escaneo/tipos.h"
#include "mft/tabla.h"

namespace corrida {

std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> run_table_phase(const TablePhaseInput& entrada);

// The terminal analysis's table phase: no progress record, no table copies.
std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> read_tables_without_copies(
    const std::vector<std::string>& raices);

// A drive's file table as the walks list it.
std::shared_ptr<const escaneo::TablaVolumen> adapt_volume_table(std::shared_ptr<const mft::VolumeTable> tabla);

}  // namespace corrida
