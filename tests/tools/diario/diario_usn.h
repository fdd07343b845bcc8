#pragma once
// Builds a volume's change journal for the tests: the file the layer's
// volume device answers FSCTL_QUERY_USN_JOURNAL and FSCTL_READ_USN_JOURNAL
// from ("<image>.usn", real USN_RECORD_V2 bytes), by hand or as the record
// of what changed between two copies of an NTFS image.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "win/usn.h"
#include "win/volumen_ntfs.h"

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

  // One record per file record that differs between the two images: a
  // delete for a file gone or whose number was reused (its old reference),
  // then a create or a change for the file now there. Records 0 to 10 other
  // than the root are left out, as NTFS leaves its own files out.
  void cambios_entre(const std::string& viejo, const std::string& nuevo) {
    int fv = ::open(viejo.c_str(), O_RDONLY | O_CLOEXEC), fn = ::open(nuevo.c_str(), O_RDONLY | O_CLOEXEC);
    auto a = win::ImagenNtfs::open(fv), b = win::ImagenNtfs::open(fn);
    if (a && b) {
      const std::uint64_t n = std::max(a->record_count(), b->record_count());
      for (std::uint64_t i = 0; i < n; ++i) {
        if (i <= 10 && i != 5) continue;
        auto ra = a->record(i), rb = b->record(i);
        if (ra == rb) continue;
        auto ha = a->facts(i), hb = b->facts(i);
        auto ref = [i](const win::ImagenNtfs::Hechos& h) { return (std::uint64_t(h.secuencia) << 48) | i; };
        const bool antes = ha && ha->en_uso && ha->base == 0, ahora = hb && hb->en_uso && hb->base == 0;
        if (hb && hb->en_uso && hb->base != 0) {
          // An extension record: the change belongs to its base file.
          if (auto base = b->facts(hb->base)) {
            agregar((std::uint64_t(base->secuencia) << 48) | hb->base,
                    win::kUsnReasonDataExtend | win::kUsnReasonClose, base->nombre, base->padre);
          }
          continue;
        }
        if (antes && (!ahora || ha->secuencia != hb->secuencia)) {
          agregar(ref(*ha), win::kUsnReasonFileDelete | win::kUsnReasonClose, ha->nombre, ha->padre);
        }
        if (ahora) {
          bool nuevo_archivo = !antes || ha->secuencia != hb->secuencia;
          agregar(ref(*hb),
                  (nuevo_archivo ? win::kUsnReasonFileCreate : win::kUsnReasonDataOverwrite) |
                      win::kUsnReasonClose,
                  hb->nombre, hb->padre);
        }
      }
    }
    if (fv >= 0) ::close(fv);
    if (fn >= 0) ::close(fn);
  }
};

}  // namespace prueba
