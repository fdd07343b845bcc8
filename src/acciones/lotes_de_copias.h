#pragma once
// Checked copies waiting under their part names (win::copy_under_part_name)
// take their final names a batch at a time: a batch's data reaches the disk
// on a thread of its own while the next batch is copied, and only then does
// each copy of it take its name. A final name always holds a whole, flushed
// file; one flush serves many files; the copying never waits for the disk
// but at the end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win/bajo_raiz.h"

namespace acciones {

// When a batch is sent: so many copies, bytes or folders (each folder of a
// batch holds one handle until its names are flushed).
struct LimitesLote {
  std::size_t archivos = 8192;
  std::uint64_t bytes = 1ULL << 30;
  std::size_t carpetas = 64;
};

class LotesDeCopias {
 public:
  // On the caller's thread, in the order added: copy `clave` got its name
  // (true) or failed and was removed (false).
  using Nombrada = std::function<void(std::size_t clave, bool nombrada)>;
  // With folder flushes: the named copies of a folder whose flush failed
  // (their names may not survive a power cut).
  using Perdidas = std::function<void(const std::vector<std::size_t>& claves)>;

  // With `perdidas`, the folders that got names are flushed too (with the
  // next batch's data, or in settle); without, the caller flushes them.
  LotesDeCopias(LimitesLote limites, Nombrada nombrada, Perdidas perdidas = {});
  LotesDeCopias(const LotesDeCopias&) = delete;
  LotesDeCopias& operator=(const LotesDeCopias&) = delete;
  ~LotesDeCopias();

  // `parte`, a checked copy in its final folder, waits to take `nombre`; a
  // full batch is sent (which names the batch sent before it).
  void add(win::ItemAbierto parte, std::string nombre, std::size_t clave, std::uint64_t tam);
  // Bytes of the copies added and not yet named.
  std::uint64_t bytes_waiting() const { return bytes_actual_ + bytes_enviado_; }
  // Every copy added is flushed and named, or failed, and with folder
  // flushes its folder flushed, when this returns.
  void settle();

 private:
  struct Espera {
    std::size_t clave;
    std::string nombre;
    win::Identidad id;
    std::size_t carpeta;                     // index in the batch's folders
    std::optional<win::ItemAbierto> propia;  // held for its own flush while the batch is small
  };
  struct Carpeta {
    win::ItemAbierto guia;  // the first copy met there: its held parent
    std::vector<std::size_t> nombradas;
  };
  struct Lote {
    std::vector<Espera> esperas;
    std::vector<Carpeta> carpetas;
  };
  struct Resultado {
    bool datos = true;
    std::vector<char> carpetas;  // of the folders flushed with it
  };

  using Sistemas = std::vector<std::pair<std::uint64_t, win::CodigoError>>;  // volumes flushed, and how
  static win::CodigoError flush_file_system(const win::CarpetaAbierta& c, Sistemas& hechos);
  // Each folder's flush, or with many one flush of each file system.
  static std::vector<char> flush_folders(const std::vector<Carpeta>& carpetas, Sistemas& hechos);

  void send();
  // The batch sent waited for, then each copy named.
  void name_sent();
  void report_lost(const std::vector<Carpeta>& carpetas, const std::vector<char>& ok);

  LimitesLote limites_;
  Nombrada nombrada_;
  Perdidas perdidas_;
  Lote actual_, enviado_;
  std::vector<Carpeta> por_vaciar_;  // folders that got names, not yet flushed
  std::vector<Carpeta> vaciandose_;  // those flushed with the batch sent
  std::optional<std::future<Resultado>> trabajo_;
  std::uint64_t bytes_actual_ = 0, bytes_enviado_ = 0;
};

}  // namespace acciones
