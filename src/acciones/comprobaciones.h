#pragma once
// The checks every changing step makes just before it touches an item.
#include <string_view>

#include "corrida/tipos.h"
#include "win/bajo_raiz.h"

namespace acciones {

// The item reached for acting (win/bajo_raiz.h) while it is still what the
// analysis saw: no link at it or in any folder above it, the recorded kind
// (`clase`) and, when given, the identity of an earlier look; the recorded
// size (files with `bytes` other than 0); a duplicate still equal to its
// `original`. Modification times are not looked at. Any failure is the
// "changed since the analysis" refusal.
win::Resultado<win::ItemAbierto> reach_item_as_scanned(const corrida::Item& item, const win::Identidad& visto = {});
// The same check, for callers that act by path.
bool item_still_as_scanned(const corrida::Item& item);

// True only for two distinct plain files with the same content. Two names of
// one file (the same path twice, a link to it, two hard links) are false, and
// so is any failure to read.
bool files_identical(std::string_view a, std::string_view b);

}  // namespace acciones
