#include "salud/inventario.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "escaneo/discos.h"
#include "lib/comandos.h"
#include "plataforma/programas.h"
#include "salud/discos_de_prueba.h"
#include "win/entorno.h"
#include "comun/orden.h"
#include "win/pruebas.h"

namespace {

using nlohmann::json;
using salud::PhysicalDisk;

std::optional<std::string> correr(const std::string& orden) { return externo::salida_si_sale_bien(orden); }

// Partitions as sfdisk lists them: start and size in bytes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> segun_sfdisk(const std::string& ruta) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> r;
  auto salida = correr("sfdisk -J " + ruta + " 2>/dev/null");
  if (!salida) return r;
  const auto j = json::parse(*salida);
  const std::uint64_t sector = j["partitiontable"].value("sectorsize", 512);
  for (const auto& p : j["partitiontable"]["partitions"])
    r.emplace_back(p["start"].get<std::uint64_t>() * sector, p["size"].get<std::uint64_t>() * sector);
  return r;
}

const PhysicalDisk* disco(const std::vector<PhysicalDisk>& l, std::uint32_t n) {
  for (const auto& d : l)
    if (d.numero == n) return &d;
  return nullptr;
}

class Inventario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!correr("sfdisk --version >/dev/null")) GTEST_SKIP() << "sfdisk is not installed";
    gpt_ = d_.imagen("gpt.img", 256ull << 20);
    ASSERT_TRUE(
        correr("printf 'label: gpt\\nsize=32MiB, type=U\\nsize=16MiB, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\\n"
               "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q " +
               gpt_ + " >/dev/null"));
    mbr_ = d_.imagen("mbr.img", 128ull << 20);
    ASSERT_TRUE(
        correr("printf 'label: dos\\nsize=32MiB, type=c, bootable\\ntype=5\\nsize=40MiB, type=7\\n' | sfdisk -q " +
               mbr_ + " >/dev/null"));
    partes_gpt_ = segun_sfdisk(gpt_);
    partes_mbr_ = segun_sfdisk(mbr_);
    ASSERT_EQ(partes_gpt_.size(), 3u);
    ASSERT_EQ(partes_mbr_.size(), 3u);
    d_.escribir("t/x", "");
    d_.escribir("u/x", "");
    d_.escribir("nvme/nvme-identify.bin", prueba::nvme_identify("NVME-IDENT-SERIE", "Modelo NVMe", "IDFW", 343, 358));
    d_.escribir("sata/ata-identify.bin", prueba::ata_identify(0x000E, 0x0004, 1));
    d_.unidades({{"C", {{"carpeta", d_.raiz()}}},
                 {"T",
                  {{"carpeta", d_.h("t")},
                   {"sistema", "NTFS"},
                   {"etiqueta", "Datos"},
                   {"disco", {{"numero", 1}, {"imagen", gpt_}, {"desplazamiento", partes_gpt_[2].first}}}}},
                 {"U",
                  {{"carpeta", d_.h("u")},
                   {"sistema", "NTFS"},
                   {"etiqueta", "Logica"},
                   {"disco", {{"numero", 2}, {"imagen", mbr_}, {"desplazamiento", partes_mbr_[2].first}}}}}});
    d_.discos(json::array({{{"numero", 1},
                            {"respaldo", gpt_},
                            {"modelo", "Modelo NVMe"},
                            {"serie", "WIN SERIE."},
                            {"firmware", "WINFW"},
                            {"bus", "NVMe"},
                            {"medio", "SSD"},
                            {"descarte", true},
                            {"paginas", d_.h("nvme")},
                            {"pcie", {{"actual", 4}, {"ancho", 4}, {"maximo", 4}}}},
                           {{"numero", 2},
                            {"respaldo", mbr_},
                            {"modelo", "Modelo SATA"},
                            {"bus", "SATA"},
                            {"descarte", false},
                            {"paginas", d_.h("sata")}}}));
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", d_.h("log"));
  }
  std::size_t llamadas_powershell() {
    std::ifstream f(d_.h("log"));
    std::size_t n = 0;
    for (std::string l; std::getline(f, l);) n += l.find("powershell.exe") != std::string::npos;
    return n;
  }
  void respuestas(const json& reglas) {
    d_.escribir("respuestas.json", reglas.dump());
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", d_.h("respuestas.json"));
  }

  prueba::Discos d_;
  std::string gpt_, mbr_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> partes_gpt_, partes_mbr_;
};

TEST_F(Inventario, ImageDisksWithTheirTablesPagesAndLinks) {
  const auto lista = salud::query_disk_inventory();
  const PhysicalDisk* n = disco(lista, 1);
  const PhysicalDisk* s = disco(lista, 2);
  ASSERT_TRUE(n && s);

  EXPECT_EQ(n->estilo_particiones, "GPT");
  ASSERT_EQ(n->particiones.size(), partes_gpt_.size());
  for (std::size_t i = 0; i < partes_gpt_.size(); ++i) EXPECT_EQ(n->particiones[i].tamano, partes_gpt_[i].second);
  EXPECT_EQ(n->particiones[0].rol, "Arranque (EFI)");
  EXPECT_EQ(n->particiones[1].rol, "Reservada de Windows (MSR)");
  EXPECT_EQ(n->particiones[2].rol, "Datos");
  EXPECT_EQ(n->particiones[2].letra, "T:");
  ASSERT_TRUE(n->particiones[2].volumen);
  EXPECT_EQ(n->particiones[2].volumen->etiqueta, "Datos");
  EXPECT_EQ(n->particiones[2].volumen->sistema_archivos, "NTFS");
  EXPECT_EQ(n->particiones[2].volumen->bitlocker, "no aplica");
  EXPECT_FALSE(n->particiones[0].volumen);
  EXPECT_TRUE(n->tiene_arranque);
  EXPECT_FALSE(n->es_sistema);
  // The identify page's serial replaces Windows'; a firmware already known stays.
  EXPECT_EQ(n->serie, "NVME-IDENT-SERIE");
  EXPECT_EQ(n->firmware, "WINFW");
  EXPECT_EQ(n->pcie_generacion, 4);
  EXPECT_EQ(n->pcie_generacion_max, 4);
  EXPECT_EQ(n->pcie_carriles, 4);
  EXPECT_EQ(n->sata_gbps, std::nullopt);
  EXPECT_EQ(n->velocidad_tipica_mb_s, 7000u);
  EXPECT_EQ(n->nota, "SSD NVMe PCIe 4.0 x4 de 268 MB.");
  EXPECT_EQ(n->nota_en, "NVMe SSD PCIe 4.0 x4, 268 MB.");

  EXPECT_EQ(s->estilo_particiones, "MBR");
  ASSERT_EQ(s->particiones.size(), partes_mbr_.size());
  for (std::size_t i = 0; i < partes_mbr_.size(); ++i) EXPECT_EQ(s->particiones[i].tamano, partes_mbr_[i].second);
  EXPECT_EQ(s->particiones[0].rol, "Datos");      // FAT32 (LBA)
  EXPECT_EQ(s->particiones[1].rol, "Extendida");  // the container
  EXPECT_EQ(s->particiones[2].rol, "Extendida");  // the logical one
  EXPECT_EQ(s->particiones[2].letra, "U:");
  EXPECT_TRUE(s->tiene_arranque);  // bootable primary
  // Medium from the ATA page (non-rotating), link from its SATA words.
  EXPECT_EQ(s->medio, "SSD");
  EXPECT_EQ(s->rpm, std::nullopt);
  EXPECT_EQ(s->sata_gbps_max, 6.0);
  EXPECT_EQ(s->sata_gbps, 3.0);
  EXPECT_EQ(s->velocidad_tipica_mb_s, 270u);
  // "SSD" only after the page, so no TRIM state from the system setting.
  EXPECT_EQ(s->trim_activo, std::nullopt);
  EXPECT_EQ(s->nota,
            "SSD SATA de 134 MB. Admite SATA de 6 Gb/s pero está conectado a 3 Gb/s (puerto o cable más lento).");
  EXPECT_EQ(s->nota_en, "SATA SSD, 134 MB. It supports SATA 6 Gb/s but is linked at 3 Gb/s (slower port or cable).");

  // The walk's seek-penalty answer agrees with the inventory's medium.
  EXPECT_EQ(escaneo::drive_seek_penalty("T"), 0);
  EXPECT_EQ(escaneo::drive_seek_penalty("U:\\"), 0);
}

TEST_F(Inventario, TrimOffOnAnSsdThatDoesNotDiscard) {
  d_.discos(json::array({{{"numero", 1}, {"respaldo", gpt_}, {"bus", "SATA"}, {"medio", "SSD"}, {"descarte", false}},
                         {{"numero", 2}, {"respaldo", mbr_}, {"bus", "USB"}, {"medio", "HDD"}, {"descarte", true}}}));
  const auto lista = salud::query_disk_inventory();
  const PhysicalDisk* a = disco(lista, 1);
  const PhysicalDisk* b = disco(lista, 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->trim_activo, false);
  EXPECT_NE(a->nota.find(" TRIM está desactivado: el SSD se va a ir poniendo más lento."), std::string::npos);
  EXPECT_EQ(b->trim_activo, std::nullopt);
  EXPECT_EQ(b->clase, "Disco duro USB");
  EXPECT_EQ(escaneo::drive_seek_penalty("U"), 1);
}

TEST_F(Inventario, TheStandInAnswersOnlyTheExactScriptAndRecordedAnswersWin) {
  EXPECT_EQ(salud::kInventoryScript.size(), 1985u);
  auto otra = plataforma::run_powershell_script(std::string(salud::kInventoryScript) + " ", 60);
  ASSERT_TRUE(otra);
  EXPECT_EQ(*otra, "");
  respuestas(json::array(
      {{{"herramienta", "powershell.exe"},
        {"contiene", {"Get-PhysicalDisk"}},
        {"salida", "\xEF\xBB\xBF{\"fisicos\": {\"id\": \"7\", \"modelo\": \"Grabado\", \"bus\": \"USB\"}}"}}}));
  const auto lista = salud::query_disk_inventory();
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].numero, 7u);
  EXPECT_EQ(lista[0].modelo, "Grabado");
  EXPECT_EQ(lista[0].clase, "Disco USB");  // no drive 7 to ask: the parse's texts
  respuestas(json::array(
      {{{"herramienta", "powershell.exe"}, {"contiene", {"Get-PhysicalDisk"}}, {"salida", "Acceso denegado"}}}));
  EXPECT_TRUE(salud::query_disk_inventory().empty());
}

TEST_F(Inventario, TheCacheAnswersAnEmptyListWithoutRebuilding) {
  respuestas(json::array({{{"herramienta", "powershell.exe"}, {"contiene", {"Get-PhysicalDisk"}}, {"salida", ""}}}));
  salud::DiskInventoryCache cache;
  EXPECT_EQ(salud::discos_fisicos(cache, std::nullopt).dump(), "[]");
  EXPECT_EQ(salud::discos_fisicos(cache, false).dump(), "[]");
  EXPECT_TRUE(salud::cached_physical_disks(cache).empty());
  EXPECT_EQ(llamadas_powershell(), 1u);
  EXPECT_EQ(salud::discos_fisicos(cache, true).dump(), "[]");
  EXPECT_EQ(llamadas_powershell(), 2u);

  // A refresh given as text is refused before the body runs: nothing built.
  const auto* c = comandos::buscar("discos_fisicos");
  ASSERT_TRUE(c);
  for (const json& arg : {json{{"refrescar", "si"}}, json{{"refrescar", 1}}})
    EXPECT_TRUE(std::holds_alternative<comandos::ErrorArgumento>(comandos::leer_argumentos(*c, arg))) << arg;
  for (const json& arg : {json::object(), json{{"refrescar", nullptr}}}) {
    auto a = comandos::leer_argumentos(*c, arg);
    ASSERT_TRUE(std::holds_alternative<comandos::Argumentos>(a)) << arg;
    EXPECT_EQ(std::get<comandos::Argumentos>(a).booleano_opcional("refrescar"), std::nullopt);
  }
  EXPECT_EQ(llamadas_powershell(), 2u);
}

// The start-up fill begins first and ends last: the refresh asked meanwhile
// holds the newer list and keeps it.
TEST(CacheDeDiscos, AListWhoseBuildStartedEarlierDoesNotReplaceANewerOne) {
  salud::DiskInventoryCache cache;
  PhysicalDisk vieja, nueva;
  vieja.numero = 1;
  nueva.numero = 2;
  const auto arranque = cache.begin_build();
  const auto refresco = cache.begin_build();
  cache.store({nueva}, refresco);
  cache.store({vieja}, arranque);
  ASSERT_TRUE(cache.copy());
  EXPECT_EQ(cache.copy()->at(0).numero, 2u);
  cache.store({vieja});  // a build begun now is the newest
  EXPECT_EQ(cache.copy()->at(0).numero, 1u);
}

TEST_F(Inventario, TheCacheLockIsNotHeldWhileARefreshBuilds) {
  salud::DiskInventoryCache cache;
  cache.store({PhysicalDisk{}});
  // The refresh's PowerShell is held until the read is done.
  const std::string soltar = d_.h("soltar"), llamadas = d_.h("llamadas.log");
  win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", llamadas);
  respuestas(json::array({{{"herramienta", "powershell.exe"},
                           {"contiene", {"Get-PhysicalDisk"}},
                           {"salida", "{\"discos\": [{\"numero\": 3}]}"},
                           {"espera_archivo", soltar}}}));
  auto refresco = std::async(std::launch::async, [&] { return salud::discos_fisicos(cache, true); });
  struct Soltar {
    const std::string& f;
    ~Soltar() { std::ofstream(f).close(); }
  } al_salir{soltar};
  // The build is under way once its PowerShell has started.
  const auto empezada = [&] {
    std::ifstream in(llamadas);
    return std::string(std::istreambuf_iterator<char>(in), {}).find("Get-PhysicalDisk") != std::string::npos;
  };
  for (int i = 0; i < 30000 && !empezada(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(empezada()) << "the refresh started no build";
  auto lectura = std::async(std::launch::async, [&] { return salud::discos_fisicos(cache, false); });
  // The bound only turns a read that waits for the build into a failure.
  const bool a_tiempo = lectura.wait_for(std::chrono::seconds(300)) == std::future_status::ready;
  const bool en_curso = refresco.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  std::ofstream(soltar).close();
  ASSERT_TRUE(a_tiempo) << "the read waited for the build";
  EXPECT_TRUE(en_curso);
  EXPECT_EQ(lectura.get()[0]["numero"], 0);  // the list cached before
  const auto nueva = refresco.get();
  ASSERT_EQ(nueva.size(), 1u);
  EXPECT_EQ(nueva[0]["numero"], 3);
  EXPECT_EQ(salud::cached_physical_disks(cache).at(0).numero, 3u);
}

// This machine as it is: the disk behind C: (its root file system's device).
TEST(InventarioDeEstaMaquina, TheSystemDiskHoldsC) {
  win::forget_environment_changes_for_test();
  win::reload_drive_map();
  auto lsblk = correr("lsblk -J -b -O 2>/dev/null");
  if (!lsblk) GTEST_SKIP() << "lsblk is not available";
  const auto j = json::parse(*lsblk);
  // The whole disk holding "/": the device mounted there when it is a disk,
  // its disk when it is a partition (volume managers have no disk number).
  std::optional<json> raiz;
  std::function<void(const json&, const json*)> buscar = [&](const json& d, const json* padre) {
    for (const auto& m : d.value("mountpoints", json::array()))
      if (m == "/") {
        if (d.value("type", "") == "disk") raiz = d;
        if (d.value("type", "") == "part" && padre && padre->value("type", "") == "disk") raiz = *padre;
      }
    for (const auto& c : d.value("children", json::array())) buscar(c, &d);
  };
  for (const auto& d : j["blockdevices"]) buscar(d, nullptr);
  if (!raiz) GTEST_SKIP() << "the root file system is not on a disk or a disk's partition here";

  const auto lista = salud::query_disk_inventory();
  const PhysicalDisk* c = nullptr;
  for (const auto& d : lista)
    for (const auto& p : d.particiones)
      if (p.letra == "C:") c = &d;
  ASSERT_TRUE(c) << salud::to_json(lista).dump();
  EXPECT_EQ(c->numero, 0u);
  EXPECT_TRUE(c->es_sistema);
  EXPECT_EQ(c->tamano, (*raiz)["size"].get<std::uint64_t>());
  EXPECT_EQ(c->medio, (*raiz)["rota"].get<bool>() ? "HDD" : "SSD");
  const auto hijos = raiz->value("children", json::array());
  if (hijos.empty()) {
    ASSERT_EQ(c->particiones.size(), 1u);  // the file system on the whole device
    EXPECT_EQ(c->particiones[0].tamano, c->tamano);
  } else {
    ASSERT_EQ(c->particiones.size(), hijos.size());
    for (std::size_t i = 0; i < hijos.size(); ++i)
      EXPECT_EQ(c->particiones[i].tamano, hijos[i]["size"].get<std::uint64_t>());
  }
  EXPECT_EQ(escaneo::drive_seek_penalty("C"), c->medio == "HDD" ? 1 : 0);
}

// A loop device as a disk's backing, where this machine lets us make one.
TEST_F(Inventario, ALoopDeviceBacksADisk) {
  auto dispositivo = correr("losetup -f --show " + gpt_ + " 2>/dev/null");
  if (!dispositivo || dispositivo->empty()) GTEST_SKIP() << "no loop device can be set up here (needs root)";
  while (!dispositivo->empty() && dispositivo->back() == '\n') dispositivo->pop_back();
  d_.unidades({{"C", {{"carpeta", d_.raiz()}}}});
  d_.discos(json::array({{{"numero", 3}, {"respaldo", *dispositivo}, {"bus", "SAS"}, {"medio", "HDD"}}}));
  const auto lista = salud::query_disk_inventory();
  correr("losetup -d " + *dispositivo);
  const PhysicalDisk* l = disco(lista, 3);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->tamano, 256ull << 20);
  ASSERT_EQ(l->particiones.size(), partes_gpt_.size());
  for (std::size_t i = 0; i < partes_gpt_.size(); ++i) EXPECT_EQ(l->particiones[i].tamano, partes_gpt_[i].second);
  EXPECT_EQ(l->clase, "Disco duro SAS");
}

}  // namespace
