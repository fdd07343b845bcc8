#pragma once
// The checks every changing step makes just before it touches an item.
#include <string_view>

#include "corrida/tipos.h"

namespace acciones {

// True while the item is still what the analysis saw: the path is there, is
// not a link, has the recorded size (files with `bytes` other than 0), and a
// duplicate still equals its `original`. Modification times are not looked at.
bool item_still_as_scanned(const corrida::Item& item);

// True only for two distinct plain files with the same content. Two names of
// one file (the same path twice, a link to it, two hard links) are false, and
// so is any failure to read.
bool files_identical(std::string_view a, std::string_view b);

}  // namespace acciones
