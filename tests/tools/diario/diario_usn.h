#pragma once
// Builds a volume's change journal for the tests: the file the layer's
// volume device answers FSCTL_QUERY_USN_JOURNAL and FSCTL_READ_USN_JOURNAL
// from on a volume without its own journal ("<image>.usn", real
// USN_RECORD_V2 bytes), by hand or as the record of what changed between two
// copies of an NTFS image, told apart by ntfs-3g's reading of both.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win/usn.h"

namespace prueba {

struct DiarioUsn {
  win::UsnJournalData datos{0x1d1a2b3c4d5e6f70ull, 0, 8192, 0};
  std::string registros;
  std::uint64_t cuenta = 0;

  // Appends one record at the journal's next USN.
  void agregar(std::uint64_t referencia, std::uint32_t razon, const std::string& nombre = "x",
               std::uint64_t padre = 5) {
    win::UsnRecord r;
    r.file_reference = referencia;
    r.parent_reference = padre;
    r.usn = datos.next_usn;
    r.reason = razon;
    r.name = nombre;
    std::string b = win::encode_usn_record_v2(r);
    registros += b;
    datos.next_usn += std::int64_t(b.size());
    ++cuenta;
  }

  void escribir(const std::string& imagen) const {
    std::ofstream f(win::usn_journal_path(imagen), std::ios::binary | std::ios::trunc);
    f << win::encode_usn_file_header(datos) << registros;
  }

  // One line of the file table as ntfs-3g reads it (generar_ntfs --registros).
  struct Registro {
    bool legible = false, en_uso = false, directorio = false;
    std::uint64_t base = 0, padre = 0;
    std::uint16_t secuencia = 0;
    std::string digesto, nombre;
  };
  static std::vector<Registro> tabla_segun_ntfs3g(const std::string& imagen) {
    const std::string salida = imagen + ".registros";
    std::vector<Registro> out;
    if (std::system(
            (std::string(QUORVANE_BIN_DIR) + "/generar_ntfs --registros '" + imagen + "' '" + salida + "'").c_str()) !=
        0)
      return out;
    std::ifstream in(salida);
    for (std::string linea; std::getline(in, linea);) {
      std::istringstream c(linea);
      std::string campo;
      std::vector<std::string> f;
      while (std::getline(c, campo, '\t')) f.push_back(campo);
      Registro r;
      if (f.size() >= 7) {
        r.legible = true;
        r.en_uso = f[1] == "1";
        r.base = std::stoull(f[2]);
        r.secuencia = std::uint16_t(std::stoul(f[3]));
        r.directorio = f[4] == "1";
        r.padre = std::stoull(f[5]);
        r.digesto = f[6];
        r.nombre = f.size() > 7 ? f[7] : "";
      }
      out.push_back(std::move(r));
    }
    std::remove(salida.c_str());
    return out;
  }

  // One record per file record that differs between the two images, as
  // ntfs-3g reads them (not the reader under test): a delete for a file gone
  // or whose number was reused (its old reference), then a create or a
  // change for the file now there. Records 0 to 10 other than the root are
  // left out, as NTFS leaves its own files out.
  void cambios_entre(const std::string& viejo, const std::string& nuevo) {
    const auto a = tabla_segun_ntfs3g(viejo), b = tabla_segun_ntfs3g(nuevo);
    const std::size_t n = std::max(a.size(), b.size());
    const Registro nada;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i <= 10 && i != 5) continue;
      const Registro& ra = i < a.size() ? a[i] : nada;
      const Registro& rb = i < b.size() ? b[i] : nada;
      if (ra.legible == rb.legible && ra.digesto == rb.digesto) continue;
      auto ref = [i](const Registro& h) { return (std::uint64_t(h.secuencia) << 48) | i; };
      const bool antes = ra.en_uso && ra.base == 0, ahora = rb.en_uso && rb.base == 0;
      if (rb.en_uso && rb.base != 0) {
        // An extension record: the change belongs to its base file.
        const std::uint64_t n_base = rb.base & 0x0000FFFFFFFFFFFFull;
        if (n_base < b.size() && (n_base > 10 || n_base == 5)) {
          const Registro& base = b[n_base];
          agregar((std::uint64_t(base.secuencia) << 48) | n_base, win::kUsnReasonDataExtend | win::kUsnReasonClose,
                  base.nombre, base.padre);
        }
        continue;
      }
      if (antes && (!ahora || ra.secuencia != rb.secuencia)) {
        agregar(ref(ra), win::kUsnReasonFileDelete | win::kUsnReasonClose, ra.nombre, ra.padre);
      }
      if (ahora) {
        const bool nuevo_archivo = !antes || ra.secuencia != rb.secuencia;
        agregar(ref(rb),
                (nuevo_archivo ? win::kUsnReasonFileCreate : win::kUsnReasonDataOverwrite) | win::kUsnReasonClose,
                rb.nombre, rb.padre);
      }
    }
  }
};

}  // namespace prueba
