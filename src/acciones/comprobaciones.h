#pragma once
// The checks every changing step makes just before it touches an item.
#include <string>
#include <string_view>
#include <vector>

#include "corrida/tipos.h"
#include "win/bajo_raiz.h"

namespace acciones {

// The item reached for acting (win/bajo_raiz.h) while it is still what the
// analysis saw: no link at it or in any folder above it, the recorded kind
// (`clase`) and, when given, the identity of an earlier look; the recorded
// size (files with `bytes` other than 0); a duplicate still equal to its
// `original`. Modification times are not looked at. Any failure is the
// "changed since the analysis" refusal.
//
// With the analysed roots (`raices`, from the summary) an item beneath one
// of them is reached beneath that root: the root opened by its recorded path
// and compared with its recorded identity, then each name below it exactly
// as recorded, no link followed and no mount crossed, and the item compared
// with its own recorded identity (`volumen`/`id_archivo`) when the analysis
// recorded one. An item beneath no root is reached from its drive the same
// way. A summary without identities keeps the other checks.
win::Resultado<win::ItemAbierto> reach_item_as_scanned(const corrida::Item& item,
                                                       const std::vector<corrida::RaizAnalizada>& raices = {});
// The same road for a path the analysis named that is not an item itself
// (the kept copy of a duplicate): beneath its analysed root when it has one.
win::Resultado<win::ItemAbierto> reach_path_as_scanned(std::string_view ruta,
                                                       const std::vector<corrida::RaizAnalizada>& raices,
                                                       const win::Visto& visto = {});
// The same check, for callers that act by path.
bool item_still_as_scanned(const corrida::Item& item, const std::vector<corrida::RaizAnalizada>& raices = {});

// The refusal of an item that is not what the analysis saw.
std::string changed_since_analysis(std::string_view ruta);

// True for two distinct plain files, both held, with the same content.
bool reached_files_identical(const win::ItemAbierto& a, const win::ItemAbierto& b);

// True only for two distinct plain files with the same content. Two names of
// one file (the same path twice, a link to it, two hard links) are false, and
// so is any failure to read.
bool files_identical(std::string_view a, std::string_view b);

}  // namespace acciones
