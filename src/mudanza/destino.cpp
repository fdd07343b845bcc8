#include "mudanza/destino.h"

#include "idioma/idioma.h"
#include "plataforma/rutas_protegidas.h"

namespace mudanza {
namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string root_key(std::string_view t) {
  while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.remove_suffix(1);
  return plataforma::to_lower_unicode(t);
}

}  // namespace

std::optional<std::uint32_t> physical_disk_of_path(const std::vector<salud::PhysicalDisk>& discos,
                                                   std::string_view ruta) {
  while (ruta.starts_with("\\\\?\\")) ruta.remove_prefix(4);
  if (ruta.empty() || static_cast<unsigned char>(ruta.front()) >= 0x80) return std::nullopt;
  const char letra = ascii_upper(ruta.front());
  for (const auto& d : discos)
    for (const auto& p : d.particiones) {
      std::string_view l = p.letra;
      while (!l.empty() && (l.back() == '\\' || l.back() == ':')) l.remove_suffix(1);
      if (l.size() == 1 && ascii_upper(l.front()) == letra) return d.numero;
    }
  return std::nullopt;
}

std::optional<std::string> check_move_destination(const plataforma::Disco& destino,
                                                  std::optional<std::uint32_t> disco_destino,
                                                  const std::vector<MoveSource>& fuentes) {
  if (destino.clase != "fijo" && destino.clase != "extraible")
    return idioma::translate_builtin("Elige un disco de esta PC (no uno en la nube ni de red).");
  for (const auto& f : fuentes) {
    const bool mismo = f.raiz.empty() ? plataforma::path_is_within(f.ruta, destino.raiz)
                                      : root_key(f.raiz) == root_key(destino.raiz);
    if (mismo)
      return idioma::fill_text_placeholders("{ruta} ya está en ese disco: elige otro.",
                                            "{ruta} is already on that drive: choose another one.", {{"ruta", f.ruta}});
    if (disco_destino && f.disco && *disco_destino == *f.disco)
      return idioma::fill_text_placeholders(
          "{ruta} está en el mismo disco físico (otra partición del mismo disco): elige un disco distinto.",
          "{ruta} is on the same physical drive (another partition of it): choose a different drive.",
          {{"ruta", f.ruta}});
  }
  return std::nullopt;
}

}  // namespace mudanza
