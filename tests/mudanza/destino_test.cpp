// Which physical disk a path lies on, and the destination refusals of moves
// and archives, as tables.
#include "mudanza/destino.h"

#include <gtest/gtest.h>

#include "idioma/idioma.h"

namespace {

salud::PhysicalDisk disk(std::uint32_t numero, std::vector<std::string> letras) {
  salud::PhysicalDisk d;
  d.numero = numero;
  for (auto& l : letras) {
    salud::DiskPartition p;
    p.letra = std::move(l);
    d.particiones.push_back(std::move(p));
  }
  return d;
}

plataforma::Disco drive(std::string letra, std::string clase) {
  plataforma::Disco d;
  d.letra = letra;
  d.raiz = letra + "\\";
  d.clase = std::move(clase);
  return d;
}

TEST(Destino, PhysicalDiskOfAPath) {
  const std::vector<salud::PhysicalDisk> discos = {disk(0, {"", "C:"}), disk(3, {"d:\\", "E:"}), disk(4, {"E"})};
  const std::pair<std::string, std::optional<std::uint32_t>> casos[] = {
      {"C:\\Users", 0},
      {"\\\\?\\\\\\?\\D:\\Fotos", 3},  // the prefix twice
      {"D:\\Fotos", 3},                // a partition written "d:\"
      {"e:", 3},                       // the first disk that has it
      {"\xC3\x91:\\x", std::nullopt},  // not ASCII
      {"\\\\servidor\\x", std::nullopt},
      {"", std::nullopt},
      {"Z:\\", std::nullopt},
  };
  for (const auto& [ruta, numero] : casos) EXPECT_EQ(mudanza::physical_disk_of_path(discos, ruta), numero) << ruta;
}

TEST(Destino, RefusalsInTheirOrder) {
  idioma::set_language("es");
  const auto e = drive("E:", "fijo");
  using F = std::vector<mudanza::MoveSource>;
  const std::string mismo = " ya está en ese disco: elige otro.";
  const std::string fisico =
      " está en el mismo disco físico (otra partición del mismo disco): elige un disco distinto.";
  struct Caso {
    plataforma::Disco destino;
    std::optional<std::uint32_t> disco;
    F fuentes;
    std::optional<std::string> texto;
  };
  const Caso casos[] = {
      {drive("N:", "red"), 1, {}, "Elige un disco de esta PC (no uno en la nube ni de red)."},
      {drive("N:", "nube"), 1, {{"C:\\x", "C:\\", 0}}, "Elige un disco de esta PC (no uno en la nube ni de red)."},
      {drive("R:", "extraible"), 1, {}, std::nullopt},
      {e, 1, {{"D:\\a", "D:\\", 2}, {"E:\\b", "e:/", 9}}, "E:\\b" + mismo},
      {e, 1, {{"e:\\c", "", std::nullopt}}, "e:\\c" + mismo},  // no drive root: the path itself
      {e, 1, {{"D:\\d", "D:\\", 1}}, "D:\\d" + fisico},
      {e, std::nullopt, {{"D:\\d", "D:\\", 1}}, std::nullopt},  // unknown: no same-disk test
      {e, 1, {{"D:\\d", "D:\\", std::nullopt}}, std::nullopt},
      {e, 1, {{"D:\\d", "D:\\", 2}, {"F:\\f", "F:\\", 1}}, "F:\\f" + fisico},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.destino.letra + " " + std::to_string(c.fuentes.size()));
    EXPECT_EQ(mudanza::check_move_destination(c.destino, c.disco, c.fuentes), c.texto);
  }
  idioma::set_language("en");
  EXPECT_EQ(mudanza::check_move_destination(e, 1, {{"D:\\d", "D:\\", 1}}),
            "D:\\d is on the same physical drive (another partition of it): choose a different drive.");
  EXPECT_EQ(mudanza::check_move_destination(drive("N:", "red"), 1, {}),
            "Choose a drive on this PC (not a cloud or network drive).");
  idioma::set_language("es");
}

}  // namespace
