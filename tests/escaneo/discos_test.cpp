// The drive list: which letters are listed and how they are classed, and the
// host facts behind sizes and media.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "entorno_prueba.h"
#include "escaneo/discos.h"

namespace escaneo {
namespace {

using prueba::salida;

constexpr std::uint64_t GiB = 1073741824;

HechosUnidad hechos(unsigned tipo, std::uint64_t total, std::string etiqueta = "", std::uint32_t serie = 0,
                    std::optional<std::string> dos = "\\Device\\HarddiskVolume1") {
  HechosUnidad h;
  h.tipo = tipo;
  h.espacio = win::EspacioDisco{total / 2, total, total / 2};
  h.con_volumen = true;
  h.etiqueta = std::move(etiqueta);
  h.sistema = "NTFS";
  h.serie = serie;
  h.destino_dos = std::move(dos);
  return h;
}

TEST(ListaDiscos, WhichLettersAreListedAndTheirClass) {
  std::map<char, HechosUnidad> m;
  m['A'] = hechos(3, GiB);      // below 2 GiB
  m['B'] = hechos(2, 2 * GiB);  // exactly 2 GiB, removable
  m['C'] = hechos(3, 100 * GiB, "Sistema", 7);
  m['E'] = hechos(3, 100 * GiB, "", 0, "\\??\\C:\\carpeta");  // SUBST
  m['F'] = hechos(5, 100 * GiB);                              // CD
  m['G'] = hechos(6, 100 * GiB);                              // RAM disk
  m['H'] = hechos(0, 100 * GiB);
  m['I'] = hechos(4, 50 * GiB, "Mi GOOGLE Drive");
  m['K'] = hechos(4, 50 * GiB, "Compartida");
  m['L'] = hechos(3, 10 * GiB, "", 99);
  m['M'] = hechos(3, 10 * GiB, "", 99);                // same volume again, but a device: kept
  m['N'] = hechos(3, 10 * GiB, "", 99, std::nullopt);  // no device target: dropped
  m['O'] = hechos(3, 10 * GiB, "", 0, std::nullopt);   // serial 0: kept
  m['P'] = hechos(3, 20 * GiB);
  m['P'].con_volumen = false;  // label unreadable: still listed
  m['Q'] = hechos(3, 20 * GiB);
  m['Q'].espacio.reset();  // sizes unreadable: dropped
  std::uint32_t letras = 0;
  for (auto& [l, h] : m) letras |= 1u << (l - 'A');
  letras |= 1u << ('Z' - 'A');  // answers nothing
  const auto discos = list_drives_from(letras, "C:", [&](char l) { return m.count(l) ? m[l] : HechosUnidad{}; });

  std::map<std::string, std::string> clases;
  for (const Disco& d : discos) clases[d.letra] = d.clase;
  EXPECT_EQ(clases, (std::map<std::string, std::string>{{"B:", "extraible"},
                                                        {"C:", "fijo"},
                                                        {"I:", "nube"},
                                                        {"K:", "red"},
                                                        {"L:", "fijo"},
                                                        {"M:", "fijo"},
                                                        {"O:", "fijo"},
                                                        {"P:", "fijo"}}));
  const Disco& c = discos[1];
  EXPECT_EQ(c.raiz, "C:\\");
  EXPECT_TRUE(c.es_sistema);
  EXPECT_EQ(c.etiqueta, "Sistema");
  EXPECT_EQ(c.libre, 50 * GiB);
  EXPECT_TRUE(c.medio.empty());
  for (const Disco& d : discos) EXPECT_EQ(d.es_sistema, d.letra == "C:");
  EXPECT_TRUE(discos.back().etiqueta.empty() && discos.back().sistema_archivos.empty());
}

TEST(ListaDiscos, MediaAndHardDiskKeys) {
  std::vector<Disco> v(4);
  v[0].letra = "C:", v[0].medio = "SSD";
  v[1].letra = "D:", v[1].medio = "HDD";
  v[2].letra = "E:", v[2].medio = "hdd";
  v[3].letra = "F:", v[3].medio = "HDD";
  EXPECT_EQ(drives_with_hdd(v), (std::vector<std::string>{"d:", "f:"}));
  EXPECT_TRUE(drives_with_hdd({}).empty());
  std::vector<Disco> red(2);
  red[0].letra = "X:", red[0].clase = "red";
  red[1].letra = "Y:", red[1].clase = "nube";
  fill_drive_media(red);
  EXPECT_TRUE(red[0].medio.empty() && red[1].medio.empty());
}

TEST(ListaDiscos, PathsEqualByComponents) {
  EXPECT_TRUE(paths_equal("C:\\x\\", "C:\\x"));
  EXPECT_TRUE(paths_equal("C:\\x\\\\y", "C:\\x\\y"));
  EXPECT_FALSE(paths_equal("C:\\x", "C:\\xy"));
  EXPECT_FALSE(paths_equal("\\x", "x"));
}

TEST(SeekPenalty, NotALetterHasNoAnswer) {
  for (const char* t : {"", "1:", "\\\\srv", "é"}) EXPECT_EQ(drive_seek_penalty(t), 2) << t;
}

class DiscosDelHost : public prueba::Mundo {};

TEST_F(DiscosDelHost, SizesAgreeWithDfAndMediaWithLsblk) {
  mapa["C"] = {{"carpeta", "/"}};
  const auto imagen = raiz / "disco.img";
  std::ofstream(imagen) << "x";
  unidad("D", "d", {{"disco", {{"numero", 1}, {"imagen", imagen.string()}}}, {"rotacional", true}});
  unidad("E", "e", {{"disco", {{"numero", 2}, {"imagen", imagen.string()}}}});
  unidad("S", "s", {{"subst", true}});
  auto discos = list_drives();
  fill_drive_media(discos);
  std::map<std::string, Disco> por_letra;
  for (const Disco& d : discos) por_letra[d.letra] = d;
  ASSERT_TRUE(por_letra.count("C:") && por_letra.count("D:") && por_letra.count("E:"));
  EXPECT_FALSE(por_letra.count("S:"));

  const std::string df = salida("df -B1 --output=size,avail " + (raiz / "d").string() + " | tail -1");
  std::uint64_t total = 0, libre = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%" SCNu64 " %" SCNu64, &total, &libre), 2) << df;
  EXPECT_EQ(por_letra["D:"].total, total);
  // Free space moves while other tests write; allow 64 MiB of drift.
  EXPECT_NEAR(static_cast<double>(por_letra["D:"].libre), static_cast<double>(libre), 64.0 * 1048576);

  EXPECT_EQ(por_letra["D:"].medio, "HDD");
  EXPECT_EQ(por_letra["E:"].medio, "SSD");
  const auto hdd = drives_with_hdd(discos);
  EXPECT_NE(std::find(hdd.begin(), hdd.end(), "d:"), hdd.end());
  EXPECT_EQ(std::find(hdd.begin(), hdd.end(), "e:"), hdd.end());
  const std::string dispositivo = salida("findmnt -n -o SOURCE /");
  const std::string rota = salida("lsblk -d -n -o ROTA " + dispositivo);
  if (rota == "0" || rota == "1") {
    EXPECT_EQ(drive_seek_penalty("c:"), rota == "1" ? 1 : 0) << dispositivo;
  }
}

}  // namespace
}  // namespace escaneo
