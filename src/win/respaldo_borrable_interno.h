#pragma once
// What both sides of win/respaldo_borrable.h share.
#include <cstdint>
#include <string>

#include "win/resultado.h"
#include "win/respaldo_borrable.h"

namespace win::interno {

// QUORVANE_DISCOS names `respaldo`, spelled so, for disk `numero`.
bool named_in_explicit_list(std::uint32_t numero, const std::string& respaldo);

// Get-Disk's UniqueId made from a description of what the backing is.
std::string unique_id_of(const std::string& que);

// What CreateFileW of the disk without sharing answers, from its backing's
// facts: ERROR_SHARING_VIOLATION for anything that holds it.
CodigoError unshared_open_answer(const HechosRespaldo& h);

}  // namespace win::interno
