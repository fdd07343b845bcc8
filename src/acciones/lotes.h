#pragma once
// How a Recycle Bin send is cut up: the room check per volume (so Windows
// never pushes older items out of the bin to make room) and the batches the
// workers send, each one shell operation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace acciones {

inline constexpr std::uint64_t kBytesPorLote = 536'870'912;  // 512 MiB
inline constexpr std::size_t kItemsPorLoteMax = 64;

// "\\?\UNC\…", or after an optional "\\?\" a path that starts "\\" or "//".
bool is_network_path(std::string_view ruta);

// Batches over item sizes in order, as lists of indices: at most ceil(n / 24)
// items (1 to 64), and at most 512 MiB unless one item alone is bigger.
std::vector<std::vector<std::size_t>> make_recycle_batches(const std::vector<std::uint64_t>& tamanos);

struct ItemSala {
  std::string ruta;
  std::uint64_t tam = 0;  // the larger of bytes and local
};
// A volume's bin: capacity in bytes (0: no limit) and what it holds now.
struct Sala {
  std::uint64_t capacidad = 0;
  std::uint64_t usado = 0;
};
struct Reparto {
  std::vector<std::size_t> caben, rechazados;  // indices, in the given order
};
// Greedy in item order; a network path or one with no volume passes. Each
// volume's room is read once (`sala_de`, with the first item's path met on it).
Reparto check_recycle_bin_room(const std::vector<ItemSala>& items,
                               const std::function<std::optional<std::string>(const std::string&)>& volumen_de,
                               const std::function<Sala(const std::string& volumen, const std::string& ruta)>& sala_de);

}  // namespace acciones
