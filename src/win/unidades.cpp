#include "win/unidades.h"

#include "win/interno.h"

namespace win {

const Unidad* find_drive(char letra) {
  const char l = interno::upper_ascii(letra);
  for (const auto& u : drive_map())
    if (u.letra == l) return &u;
  return nullptr;
}

}  // namespace win
