// The secure erase end to end on disks made for the test: image files and
// loop devices of the test's own disk list, through the stand-in
// PowerShell, the elevation prompt and diskpart. Outside tools (sfdisk,
// wipefs, cmp, sha256sum, iconv, base64) say what the images hold.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "salud/discos_de_prueba.h"
#include "superficie/borrado.h"
#include "superficie/pruebas.h"
#include "win/entorno.h"
#include "win/respaldo_borrable.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "comun/orden.h"

namespace {

using nlohmann::json;

using externo::Salida;
using externo::sh;

// sha256sum prints 64 hexadecimal digits followed by the file name; only the digits are kept, so
// hashes of the same content match whatever the file is called.
std::string sha256(const std::string& ruta) { return sh("sha256sum '" + ruta + "'").texto.substr(0, 64); }

constexpr std::uint64_t MiB = 1ull << 20;

// Gives each test a private machine: its own disk list, registry file and temporary folder, which
// the code under test finds through environment variables. Loop devices that a test creates are
// recorded and detached when it ends. The cache belongs to the fixture because the erase context
// only points at it.
class BorradoEnDiscos : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    // Identities seen by earlier checks are remembered outside the fixture and could make a later
    // test refuse a disk that only reuses a number or UniqueId. TearDown clears them again for
    // whatever runs next.
    superficie::forget_checked_identities_for_test();
    // The Memory Management key exists (no page files), as on any Windows.
    t.escribir("registro.json", R"({"HKEY_LOCAL_MACHINE": {"claves": {"SYSTEM": {"claves": {"CurrentControlSet":
      {"claves": {"Control": {"claves": {"Session Manager": {"claves": {"Memory Management": {}}}}}}}}}}}})");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    std::filesystem::create_directories(t.h("tmp"));
    temporal_ = t.h("tmp");
    win::SetEnvironmentVariableW("TMP", *win::windows_path(temporal_));
    t.unidades({{"C", {{"carpeta", "/"}}}});
  }
  void TearDown() override {
    superficie::forget_checked_identities_for_test();
    // Newest first. Mounts and helper processes local to a test body are already gone here, since
    // TearDown runs after the body returns, so they no longer hold the devices; the fixture's
    // members are destroyed only later.
    for (auto it = lazos_.rbegin(); it != lazos_.rend(); ++it) sh("losetup -d " + *it);
  }

  // Every byte 0xFF, so zeros afterwards were written.
  std::string llena(const std::string& nombre, std::uint64_t tam) {
    const std::string img = t.h(nombre);
    EXPECT_EQ(sh("head -c " + std::to_string(tam) + " /dev/zero | tr '\\0' '\\377' > '" + img + "'").codigo, 0);
    return img;
  }
  // A GPT image with two partitions, an ext4 file system in the first.
  std::string gpt(const std::string& nombre, std::uint64_t tam = 64 * MiB) {
    const std::string img = llena(nombre, tam);
    EXPECT_EQ(sh("printf 'label: gpt\\n,16MiB,L\\n,,L\\n' | sfdisk -q '" + img + "'").codigo, 0);
    // The offset is 1 MiB, where sfdisk puts the first partition when no start is given, and the
    // size matches its 16 MiB, so the file system stays inside that partition and leaves the table
    // alone.
    EXPECT_EQ(sh("mkfs.ext4 -q -F -E offset=1048576 '" + img + "' 16M").codigo, 0);
    return img;
  }
  // `fila` is one partition line in sfdisk's order start, size, type, bootable: ",,83,*" is an
  // active partition of type 83 over the whole disk.
  std::string mbr(const std::string& nombre, const std::string& fila) {
    const std::string img = t.imagen(nombre, 32 * MiB);
    EXPECT_EQ(sh("printf 'label: dos\\n" + fila + "\\n' | sfdisk -q '" + img + "'").codigo, 0);
    return img;
  }
  // Empty when the process is not root or losetup refuses, so the caller decides whether to skip
  // or fail. losetup --show prints the chosen device and a newline; the name is cut there and
  // recorded for TearDown.
  std::optional<std::string> lazo(const std::string& img, const std::string& opciones = "") {
    if (::geteuid() != 0) return std::nullopt;
    auto s = sh("losetup " + opciones + " --show -f '" + img + "'");
    if (s.codigo != 0) return std::nullopt;
    std::string dev = s.texto.substr(0, s.texto.find('\n'));
    lazos_.push_back(dev);
    return dev;
  }
  // One row of the simulated disk list: `respaldo` is the image or device that holds the bytes
  // behind disk `n`, and the remaining fields are what the disk claims to be.
  static json entrada(std::uint32_t n, const std::string& respaldo, const std::string& modelo, const std::string& serie,
                      const char* medio = "SSD") {
    return {{"numero", n},    {"respaldo", respaldo}, {"modelo", modelo},
            {"serie", serie}, {"medio", medio},       {"bus", "SATA"}};
  }
  superficie::EraseContext contexto(bool solo_mirar = false, std::string datos = "C:\\datos") {
    superficie::EraseContext c;
    // Captured by value: the function is called after this method has returned and its parameter
    // is gone.
    c.solo_mirar = [solo_mirar] { return solo_mirar; };
    c.carpeta_datos = std::move(datos);
    c.cache = &cache;
    return c;
  }
  bool sin_carpetas_de_trabajo() const {
    // Looks in `temporal_` and does not read TMP, so a test that moves TMP must change both, or
    // leftovers would be sought in the wrong folder.
    for (const auto& e : std::filesystem::directory_iterator(temporal_))
      if (e.path().filename().string().starts_with("quorvane-borrado-")) return false;
    return true;
  }
  // Zeros over the whole size and nothing any tool recognises.
  void en_ceros(const std::string& img, std::uint64_t tam) {
    // /dev/zero has no end, so cmp needs the byte limit. The tools after it look for leftovers:
    // wipefs -n only lists signatures and prints nothing if there are none, and sfdisk -d fails
    // when it finds no table.
    EXPECT_EQ(sh("cmp -n " + std::to_string(tam) + " '" + img + "' /dev/zero").codigo, 0) << img;
    EXPECT_EQ(sh("wipefs -n '" + img + "'").texto, "") << img;
    EXPECT_NE(sh("sfdisk -d '" + img + "'").codigo, 0) << img;
  }

  prueba::Discos t;
  std::string temporal_;
  salud::DiskInventoryCache cache;
  std::vector<std::string> lazos_;
};

// Points into the given list, so the result is valid only as long as that list; with a temporary
// one it may be used only within the same expression.
const salud::PhysicalDisk* buscar(const std::vector<salud::PhysicalDisk>& l, std::uint32_t n) {
  for (const auto& d : l)
    if (d.numero == n) return &d;
  return nullptr;
}

// The listed fields are alike in all rows, so the reason must come from the table on each image. A
// boot or composite partition refuses the disk, while plain data partitions, or no table at all,
// let it be erased.
TEST_F(BorradoEnDiscos, ComprobacionSegunLaTablaDelDisco) {
  struct Caso {
    const char* nombre;
    std::string img;
    std::optional<superficie::EraseReason> motivo;
  } casos[] = {
      {"GPT de datos", gpt("datos.img"), std::nullopt},
      {"partición de sistema EFI", t.imagen("efi.img", 32 * MiB), superficie::EraseReason::arranque},
      {"MBR activa", mbr("activa.img", ",,83,*"), superficie::EraseReason::arranque},
      {"MBR 0x42", mbr("ldm.img", ",,42"), superficie::EraseReason::compuesto},
      {"GPT de LDM", t.imagen("ldm-gpt.img", 32 * MiB), superficie::EraseReason::compuesto},
      {"sin tabla", t.imagen("vacio.img", 32 * MiB), std::nullopt},
  };
  // Two of the images made blank above get their tables here: U is sfdisk's short form for an EFI
  // system partition, and the GUID in the next line is the type of an LDM metadata partition.
  sh("printf 'label: gpt\\n,,U\\n' | sfdisk -q '" + casos[1].img + "'");
  sh("printf 'label: gpt\\n,,5808C8AA-7E8F-42E0-85D2-E1E90434CFB3\\n' | sfdisk -q '" + casos[4].img + "'");
  json lista = json::array();
  for (std::size_t i = 0; i < std::size(casos); ++i)
    lista.push_back(entrada(std::uint32_t(10 + i), casos[i].img, "Modelo", "S" + std::to_string(i)));
  t.discos(lista);
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    auto r = superficie::borrado_comprobar(std::uint32_t(10 + i), "C:\\datos");
    ASSERT_TRUE(r.check) << casos[i].nombre << ": " << r.error;
    EXPECT_EQ(r.check->se_puede, !casos[i].motivo) << casos[i].nombre;
    EXPECT_EQ(r.check->motivo, casos[i].motivo ? superficie::erase_reason_text(*casos[i].motivo) : "")
        << casos[i].nombre;
  }
  EXPECT_EQ(superficie::borrado_comprobar(99, "C:\\datos").error, "Ese disco ya no está.");
}

TEST_F(BorradoEnDiscos, ElDiscoDeWindows) {
  const std::string img = gpt("w.img");
  json e = entrada(1, img, "Modelo", "S1");
  // The table test lets the same kind of image through; here this mark is what refuses it.
  e["windows"] = true;
  t.discos(json::array({e}));
  auto r = superficie::borrado_comprobar(1, "D:\\datos");
  ASSERT_TRUE(r.check) << r.error;
  EXPECT_EQ(r.check->motivo, superficie::erase_reason_text(superficie::EraseReason::windows));
}

TEST_F(BorradoEnDiscos, UnaRespuestaDeRolesRaraEsUnaComprobacionFallida) {
  const std::string img = gpt("a.img");
  t.discos(json::array({entrada(3, img, "Modelo", "S1")}));
  const std::string fallida = superficie::erase_reason_text(superficie::EraseReason::sin_comprobar);
  // Canned answers for a command whose text contains the given fragment. Each one nearly reads as
  // "no obstacle": good JSON after a line of warning, good JSON with exit code 1, and the string
  // "false" where a boolean belongs. An answer that is not exactly as expected must count as not
  // checked, which refuses the disk.
  const json respuestas[] = {
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-Partition -DiskNumber 3"}},
       {"salida", "ADVERTENCIA: algo\r\n{\"boot\":false,\"system\":false,\"compuesto\":false}"},
       {"codigo", 0}},
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-Partition -DiskNumber 3"}},
       {"salida", "{\"boot\":false,\"system\":false,\"compuesto\":false}"},
       {"codigo", 1}},
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-Partition -DiskNumber 3"}},
       {"salida", "{\"boot\":false,\"system\":false,\"compuesto\":\"false\"}"},
       {"codigo", 0}},
  };
  for (const auto& r : respuestas) {
    t.escribir("respuestas.json", json::array({r}).dump());
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", t.h("respuestas.json"));
    auto c = superficie::borrado_comprobar(3, "C:\\datos");
    ASSERT_TRUE(c.check) << c.error;
    EXPECT_EQ(c.check->motivo, fallida) << r.dump();
  }
  // With the canned answers gone the same disk is accepted, which shows that the refusals above
  // came from the answers.
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", std::nullopt);
  EXPECT_TRUE(superficie::borrado_comprobar(3, "C:\\datos").check->se_puede);
}

TEST_F(BorradoEnDiscos, BorraUnaImagenConParticiones) {
  const std::string img = gpt("a.img");
  const std::string serie =
      "S/N 'A\xE2\x80\x99"
      "B";  // both quotes PowerShell ends a literal at
  t.discos(json::array({entrada(3, img, "Modelo Prueba", serie)}));
  ASSERT_EQ(sh("sfdisk -d '" + img + "'").codigo, 0);
  // Filled before the erase, so the cache holds the old partitions and the end of the test can
  // tell whether the erase renewed it.
  salud::refresh_disk_inventory_cache(cache);
  ASSERT_FALSE(buscar(*cache.copy(), 3)->particiones.empty());

  // The request holds number, model, serial and the text typed as confirmation. The typed text has
  // spaces and a tab around the model, which have to be trimmed before comparing.
  auto r = superficie::run_secure_erase({3, "Modelo Prueba", serie, "  Modelo Prueba\t"}, contexto());
  ASSERT_TRUE(r.hecho) << r.error;
  EXPECT_EQ(r.hecho->modelo, "Modelo Prueba");
  EXPECT_LT(r.hecho->segundos, 60u);
  en_ceros(img, 64 * MiB);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
  EXPECT_FALSE(lib::operation_running());
  // The list shown without a refresh is the one after the erase.
  const auto lista = salud::discos_fisicos(cache, std::nullopt);
  // Without this flag the loop would also pass if disk 3 were missing from the list.
  bool visto = false;
  for (const auto& d : lista)
    if (d["numero"] == 3) {
      visto = true;
      EXPECT_TRUE(d["particiones"].empty()) << d.dump();
    }
  EXPECT_TRUE(visto);
}

TEST_F(BorradoEnDiscos, BorraUnDispositivoDeLazoDe4K) {
  const std::string img = llena("4k.img", 64 * MiB);
  // With 4096-byte logical sectors, positions counted in 512-byte units would land elsewhere. The
  // checks below confirm that the device and the inventory both report 4096 before the erase is
  // tried.
  auto dev = lazo(img, "--sector-size 4096");
  if (!dev) GTEST_SKIP() << "sin dispositivos de lazo";
  ASSERT_EQ(sh("printf 'label: gpt\\n,16MiB,L\\n,,L\\n' | sfdisk -q " + *dev).codigo, 0);
  ASSERT_EQ(sh("blockdev --getss " + *dev).texto, "4096\n");
  t.discos(json::array({entrada(4, *dev, "Lazo 4K", "L4K")}));
  auto antes = salud::query_disk_inventory();
  ASSERT_TRUE(buscar(antes, 4));
  EXPECT_EQ(buscar(antes, 4)->sector_logico, 4096u);
  EXPECT_EQ(buscar(antes, 4)->particiones.size(), 2u);

  auto r = superficie::run_secure_erase({4, "Lazo 4K", "L4K", "L4K"}, contexto());
  ASSERT_TRUE(r.hecho) << r.error;
  // Read through the device and then from the file behind it, so the zeros are known to have
  // reached the image.
  en_ceros(*dev, 64 * MiB);
  en_ceros(img, 64 * MiB);
}

TEST_F(BorradoEnDiscos, RechazosEnSuOrdenSinTocarNada) {
  const std::string img = gpt("a.img");
  const std::string otra = gpt("b.img");
  std::filesystem::create_directories(t.h("t"));
  // T: is the partition that starts 1 MiB into the image of disk 3, so a data folder on T: lies on
  // the disk to be erased.
  t.unidades({{"C", {{"carpeta", "/"}}},
              {"T", {{"carpeta", t.h("t")}, {"disco", {{"numero", 3}, {"imagen", img}, {"desplazamiento", MiB}}}}}});
  t.discos(json::array({entrada(3, img, "Modelo Prueba", "S1"), entrada(5, otra, "Con Tab", "T\tAB"),
                        entrada(6, otra, "Sin Nada", "")}));
  json discos = json::parse(std::ifstream(t.h("discos.json")));
  discos[2]["id_unico"] = "";
  t.discos(discos);
  const std::string huella = sha256(img), huella_otra = sha256(otra);

  auto ocupado = lib::begin_exclusive_operation("Otra tarea");
  ASSERT_TRUE(ocupado);
  // The first row meets two obstacles, read-only mode and a busy guard, and must report the
  // former. In later rows the text tells which rule refused: a model in other case, or a serial
  // with an inner space, means another disk, while blanks around the model are ignored, since "
  // Modelo Prueba " gets as far as the comparison of the typed text.
  struct Caso {
    const char* nombre;
    superficie::EraseRequest pedido;
    bool solo_mirar;
    std::string datos;
    // Whether the row runs while another operation holds the guard. Rows with true must come
    // first: the loop releases the guard at the first row without it and does not take it again.
    bool con_guardia;
    std::string texto;
  } casos[] = {
      {"sólo mirar antes que la guardia",
       {3, "Modelo Prueba", "S1", "Modelo Prueba"},
       true,
       "C:\\datos",
       true,
       "Estás en modo \"sólo mirar\": Quorvane no hace cambios."},
      {"guardia ocupada",
       {3, "Modelo Prueba", "S1", "Modelo Prueba"},
       false,
       "C:\\datos",
       true,
       "Espera a que termine lo que se está haciendo (\"Otra tarea\")."},
      {"disco que no está",
       {9, "Modelo Prueba", "S1", "Modelo Prueba"},
       false,
       "C:\\datos",
       false,
       "Ese disco ya no está: no se hizo nada."},
      {"modelo en otra caja",
       {3, "modelo prueba", "S1", "modelo prueba"},
       false,
       "C:\\datos",
       false,
       "El disco con ese número ya no es el que elegiste (cambió la lista de discos): no se hizo nada."},
      {"otra serie",
       {3, "Modelo Prueba", "S 1", "Modelo Prueba"},
       false,
       "C:\\datos",
       false,
       "El disco con ese número ya no es el que elegiste (cambió la lista de discos): no se hizo nada."},
      {"escrito en otra caja",
       {3, " Modelo Prueba ", "S1", "MODELO PRUEBA"},
       false,
       "C:\\datos",
       false,
       "Lo que escribiste no coincide con el modelo ni con el número de serie del disco: no se hizo nada."},
      {"escrito vacío",
       {3, "Modelo Prueba", "S1", "  "},
       false,
       "C:\\datos",
       false,
       "Lo que escribiste no coincide con el modelo ni con el número de serie del disco: no se hizo nada."},
      {"sin serie no vale la serie vacía",
       {6, "Sin Nada", "", ""},
       false,
       "C:\\datos",
       false,
       "Lo que escribiste no coincide con el modelo ni con el número de serie del disco: no se hizo nada."},
      {"la carpeta de datos está en el disco",
       {3, "Modelo Prueba", "S1", "S1"},
       false,
       "T:\\datos",
       false,
       superficie::erase_reason_text(superficie::EraseReason::carpeta_datos)},
      {"ni serie ni UniqueId",
       {6, "Sin Nada", "", "Sin Nada"},
       false,
       "C:\\datos",
       false,
       superficie::erase_reason_text(superficie::EraseReason::sin_comprobar)},
      {"un tabulador en la serie",
       {5, "Con Tab", "T\tAB", "Con Tab"},
       false,
       "C:\\datos",
       false,
       "El número de serie del disco tiene caracteres raros: no se puede seguir con seguridad."},
  };
  for (auto& c : casos) {
    if (!c.con_guardia && ocupado) lib::release_operation_guard(std::move(*ocupado.guardia)), ocupado.guardia.reset();
    auto r = superficie::run_secure_erase(c.pedido, contexto(c.solo_mirar, c.datos));
    EXPECT_FALSE(r.hecho) << c.nombre;
    EXPECT_EQ(r.error, c.texto) << c.nombre;
    EXPECT_EQ(sha256(img), huella) << c.nombre;
    EXPECT_EQ(sha256(otra), huella_otra) << c.nombre;
    EXPECT_TRUE(sin_carpetas_de_trabajo()) << c.nombre;
    if (!c.con_guardia) {
      // A refusal must give the guard back, or no later operation could start.
      EXPECT_FALSE(lib::operation_running()) << c.nombre;
    }
  }
}

// Get-Disk answering another size than the list is another disk, and so is
// a disk of the checked UniqueId that changed size since it was offered.
TEST_F(BorradoEnDiscos, OtroTamanoEsOtroDisco) {
  const std::string a = gpt("a.img"), c = gpt("c.img", 32 * MiB);
  const std::string ha = sha256(a), hc = sha256(c);
  const std::string cambiado =
      "El disco con ese número ya no es el que elegiste (cambió la lista de discos): no se hizo nada.";
  json ea = entrada(3, a, "Modelo", "S1");
  ea["id_unico"] = "U1";
  t.discos(json::array({ea}));
  // The list says 64 MiB and this answer says 32 MiB, while UniqueId, model and serial agree: size
  // alone has to be enough to refuse.
  const json identidad = {
      {"herramienta", "powershell.exe"},
      {"contiene", {"Get-Disk -Number 3", "tamano=[uint64]$d.Size"}},
      {"salida", json{{"id", "U1"}, {"modelo", "Modelo"}, {"serie", "S1"}, {"tamano", 32 * MiB}}.dump()},
      {"codigo", 0}};
  t.escribir("respuestas.json", json::array({identidad}).dump());
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", t.h("respuestas.json"));
  EXPECT_EQ(superficie::run_secure_erase({3, "Modelo", "S1", "S1"}, contexto()).error, cambiado);
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", std::nullopt);
  EXPECT_EQ(sha256(a), ha);

  // Offered on a.img; then a smaller disk of the same UniqueId takes number 3.
  ASSERT_TRUE(superficie::borrado_comprobar(3, "C:\\datos").check);
  // Same number, UniqueId, model and serial as the disk just checked, and the new entry is
  // consistent in itself. What reveals the change is the 64 MiB seen by that check, since this
  // image has 32 MiB.
  json ec = entrada(3, c, "Modelo", "S1");
  ec["id_unico"] = "U1";
  t.discos(json::array({ec}));
  EXPECT_EQ(superficie::run_secure_erase({3, "Modelo", "S1", "S1"}, contexto()).error, cambiado);
  EXPECT_EQ(sha256(a), ha);
  EXPECT_EQ(sha256(c), hc);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
}

// The prompt stays open until the test says so; meanwhile the disk list changes.
class Permiso {
 public:
  explicit Permiso(const std::string& archivo) : archivo_(archivo) {
    win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "esperar:" + archivo);
  }
  // Polls for the file that the prompt leaves when it opens, up to 3000 times with 10 ms between,
  // about 30 seconds. False means that the prompt did not come in that time, so the wait has an
  // end.
  bool abierto() const {
    for (int i = 0; i < 3000; ++i) {
      if (std::filesystem::exists(archivo_ + ".abierto")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The temporary stream is closed at the end of the statement, so the answer has been written out
  // when this returns.
  void dar() const { std::ofstream(archivo_) << "si"; }

 private:
  std::string archivo_;
};

TEST_F(BorradoEnDiscos, LaListaCambiaMientrasSePideElPermiso) {
  const std::string a = gpt("a.img"), b = gpt("b.img");
  const std::string ha = sha256(a), hb = sha256(b);
  t.discos(json::array({entrada(3, a, "Modelo A", "SA"), entrada(4, b, "Modelo B", "SB")}));
  Permiso permiso(t.h("permiso"));
  superficie::EraseAnswer r;
  // The erase blocks while the prompt is open, so it runs in a thread of its own. `r` is read only
  // after join, which keeps the two threads from touching it at once.
  std::thread hilo([&] { r = superficie::run_secure_erase({3, "Modelo A", "SA", "SA"}, contexto()); });
  // Once the prompt is open, the checks made before it have passed with the old list. A change
  // made earlier would be caught by those and give another message.
  ASSERT_TRUE(permiso.abierto());
  t.discos(json::array({entrada(4, a, "Modelo A", "SA"), entrada(3, b, "Modelo B", "SB")}));  // renumbered
  permiso.dar();
  hilo.join();
  // This text belongs to the check inside the elevated script, which compares the disk again right
  // before it starts diskpart.
  EXPECT_EQ(r.error,
            "El disco con ese número cambió mientras Windows pedía el permiso (o es de Windows): no se borró nada.");
  EXPECT_EQ(sha256(a), ha);
  EXPECT_EQ(sha256(b), hb);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
}

TEST_F(BorradoEnDiscos, DosDiscosSinSerieDelMismoTamanoCambiadosDeNumero) {
  const std::string a = gpt("a.img"), b = gpt("b.img");
  const std::string ha = sha256(a), hb = sha256(b);
  // Number, model, size and the missing serial are the same before and after the swap, so none of
  // them can tell the two apart; the erase must still notice that number 3 has another disk behind
  // it.
  t.discos(json::array({entrada(3, a, "USB Disk", ""), entrada(4, b, "USB Disk", "")}));
  Permiso permiso(t.h("permiso"));
  superficie::EraseAnswer r;
  std::thread hilo([&] { r = superficie::run_secure_erase({3, "USB Disk", "", "USB Disk"}, contexto()); });
  ASSERT_TRUE(permiso.abierto());
  t.discos(json::array({entrada(3, b, "USB Disk", ""), entrada(4, a, "USB Disk", "")}));
  permiso.dar();
  hilo.join();
  EXPECT_EQ(r.error,
            "El disco con ese número cambió mientras Windows pedía el permiso (o es de Windows): no se borró nada.");
  EXPECT_EQ(sha256(a), ha);
  EXPECT_EQ(sha256(b), hb);
}

TEST_F(BorradoEnDiscos, ElNumeroPasaAlDiscoDeWindowsDuranteElPermiso) {
  const std::string a = gpt("a.img"), w = gpt("w.img");
  const std::string ha = sha256(a), hw = sha256(w);
  // Alike in every fact the script reads but IsBoot.
  json ea = entrada(3, a, "Igual", "S"), ew = entrada(1, w, "Igual", "S");
  ea["id_unico"] = ew["id_unico"] = "MISMO";
  ew["windows"] = true;
  t.discos(json::array({ea, ew}));
  Permiso permiso(t.h("permiso"));
  superficie::EraseAnswer r;
  std::thread hilo([&] { r = superficie::run_secure_erase({3, "Igual", "S", "S"}, contexto()); });
  ASSERT_TRUE(permiso.abierto());
  // The two rows trade numbers while the prompt waits, so the number that was approved now leads
  // to the disk Windows runs from.
  ea["numero"] = 1;
  ew["numero"] = 3;
  t.discos(json::array({ea, ew}));
  permiso.dar();
  hilo.join();
  EXPECT_EQ(r.error,
            "El disco con ese número cambió mientras Windows pedía el permiso (o es de Windows): no se borró nada.");
  EXPECT_EQ(sha256(a), ha);
  EXPECT_EQ(sha256(w), hw);
}

TEST_F(BorradoEnDiscos, PermisoNegadoConTraza) {
  const std::string a = gpt("a.img");
  const std::string ha = sha256(a);
  t.discos(json::array({entrada(3, a, "Modelo", "S")}));
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "");
  ::testing::internal::CaptureStderr();
  auto r = superficie::run_secure_erase({3, "Modelo", "S", "Modelo"}, contexto());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.error, "No se borró: no se dio el permiso de administrador o Windows no dejó hacerlo.");
  EXPECT_NE(err.find("[quorvane] borrado: \n"), std::string::npos) << err;
  EXPECT_EQ(sha256(a), ha);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
}

TEST_F(BorradoEnDiscos, DiskpartTerminaBienPeroQuedanParticiones) {
  const std::string a = gpt("a.img");
  t.discos(json::array({entrada(3, a, "Modelo", "S")}));
  // In this mode the simulated diskpart reports success and writes nothing. The erase must look at
  // the disk again afterwards instead of relying on that report, and its error quotes the tool's
  // own sentence.
  win::SetEnvironmentVariableW("QUORVANE_DISKPART", "fingir");
  auto r = superficie::run_secure_erase({3, "Modelo", "S", "Modelo"}, contexto());
  EXPECT_EQ(r.error, "No se terminó de borrar. Lo que dijo Windows: DiskPart succeeded in cleaning the disk.");
  EXPECT_EQ(sh("sfdisk -d '" + a + "'").codigo, 0);
}

// Compares the script character by character, since its text values come from outside and must
// stay inside their quotes. Both the plain quote and U+2019 are doubled, so Disco 'raro' becomes
// 'Disco ''raro'''. If a fact differs, or reading one throws, the script writes its mark to the
// log and leaves with code 3 before it reaches the diskpart line.
TEST_F(BorradoEnDiscos, ElGuionLlevaCadaValorComoLiteral) {
  superficie::EraseScriptValues v;
  v.log = "C:\\Users\\Ana\xE2\x80\x99s\\AppData\\Local\\Temp\\quorvane-borrado-0f\\diskpart.log";
  v.numero = 2;
  v.tamano = 500107862016;
  v.serie =
      "AB'C\xE2\x80\x99"
      "D";
  v.id_unico = "USBSTOR\\DISK&VEN_X";
  v.modelo = "Disco 'raro'";
  v.diskpart = "C:\\Windows\\System32\\diskpart.exe";
  const std::string esperado =
      "$ErrorActionPreference='Stop'\n"
      "$log='C:\\Users\\Ana\xE2\x80\x99\xE2\x80\x99s\\AppData\\Local\\Temp\\quorvane-borrado-0f\\diskpart.log'\n"
      "try {\n"
      "  $d=Get-Disk -Number 2\n"
      "  $p=@(Get-PhysicalDisk | Where-Object { [string]$_.DeviceId -eq '2' })[0]\n"
      "  $series=@(([string]$d.SerialNumber).Trim(),([string]$p.SerialNumber).Trim())\n"
      "  $modelos=@(([string]$d.FriendlyName).Trim(),([string]$p.FriendlyName).Trim())\n"
      "  $tam=@([uint64]$d.Size,[uint64]$p.Size)\n"
      "  $bien=(-not $d.IsBoot) -and (-not $d.IsSystem) -and ($tam -contains [uint64]500107862016) -and "
      "(('AB''C\xE2\x80\x99\xE2\x80\x99"
      "D' -eq '') -or ($series -contains 'AB''C\xE2\x80\x99\xE2\x80\x99"
      "D')) -and "
      "(('USBSTOR\\DISK&VEN_X' -eq '') -or (([string]$d.UniqueId).Trim() -eq 'USBSTOR\\DISK&VEN_X')) -and "
      "($modelos -contains 'Disco ''raro''')\n"
      "} catch { $bien=$false }\n"
      "if (-not $bien) { 'Quorvane-no-se-borro:' | Out-File -Encoding utf8 $log; exit 3 }\n"
      "'select disk 2','clean all','exit' | & 'C:\\Windows\\System32\\diskpart.exe' 2>&1 | Out-File -Encoding utf8 "
      "$log\n"
      "exit $LASTEXITCODE";
  const std::string guion = superficie::erase_script(v);
  EXPECT_EQ(guion, esperado);
  // -EncodedCommand is the UTF-16LE Base64 that iconv and base64 make of it.
  std::ofstream(t.h("guion.txt"), std::ios::binary) << guion;
  const auto b64 = sh("iconv -f utf-8 -t utf-16le '" + t.h("guion.txt") + "' | base64 -w0");
  ASSERT_EQ(b64.codigo, 0);
  EXPECT_EQ(superficie::encoded_command_arguments(guion),
            "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + b64.texto);
}

TEST_F(BorradoEnDiscos, LaCarpetaTemporalConComillaTipografica) {
  const std::string a = gpt("a.img");
  std::filesystem::create_directories(t.h("tmp/Ana\xE2\x80\x99s"));
  temporal_ = t.h("tmp/Ana\xE2\x80\x99s");
  win::SetEnvironmentVariableW("TMP", *win::windows_path(temporal_));
  t.discos(json::array({entrada(3, a, "Modelo", "S'1\xE2\x80\x98")}));
  auto r = superficie::run_secure_erase({3, "Modelo", "S'1\xE2\x80\x98", "Modelo"}, contexto());
  ASSERT_TRUE(r.hecho) << r.error;
  en_ceros(a, 64 * MiB);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
}

// The stand-in disk tool itself never writes to a disk in use.
TEST_F(BorradoEnDiscos, DiskpartNoTocaUnLazoMontado) {
  // The file system fills the image without any partition table, so the tool cannot depend on
  // partitions to find out that it is in use.
  const std::string img = t.imagen("sistema.img", 64 * MiB);
  ASSERT_EQ(sh("mkfs.ext4 -q -F '" + img + "'").codigo, 0);
  auto dev = lazo(img);
  if (!dev) GTEST_SKIP() << "sin dispositivos de lazo";
  std::filesystem::create_directories(t.h("montaje"));
  const std::string huella = sha256(img);
  // Read-only, so mounting leaves the image unchanged and the hash taken before stays comparable.
  if (::mount(dev->c_str(), t.h("montaje").c_str(), "ext4", MS_RDONLY, nullptr) != 0) GTEST_SKIP() << "sin mount";
  // The same bytes are listed twice, as the loop device that is mounted and as the file behind it;
  // refusing only the device would leave the other way open.
  t.discos(json::array({entrada(7, *dev, "Sistema", "SYS"), entrada(8, img, "Imagen", "IMG")}));
  const std::string diskpart = std::string(QUORVANE_BIN_DIR) + "/windows/System32/diskpart.exe";
  for (int n : {7, 8}) {
    const auto s = sh("printf 'select disk " + std::to_string(n) + "\\nclean all\\nexit\\n' | QUORVANE_DISCOS='" +
                      t.h("discos.json") + "' '" + diskpart + "'");
    EXPECT_NE(s.codigo, 0) << s.texto;
    EXPECT_NE(s.texto.find("Access is denied"), std::string::npos) << s.texto;
  }
  ::umount(t.h("montaje").c_str());
  EXPECT_EQ(sha256(img), huella);
}

}  // namespace

namespace {

TEST_F(BorradoEnDiscos, UnaCarpetaTemporalConUnCaracterDeControl) {
  const std::string a = gpt("a.img");
  const std::string ha = sha256(a);
  std::filesystem::create_directories(
      t.h("tmp/a\x01"
          "b"));
  temporal_ =
      t.h("tmp/a\x01"
          "b");
  win::SetEnvironmentVariableW("TMP", *win::windows_path(temporal_));
  t.discos(json::array({entrada(3, a, "Modelo", "S")}));
  auto r = superficie::run_secure_erase({3, "Modelo", "S", "Modelo"}, contexto());
  EXPECT_EQ(r.error, "La carpeta temporal tiene caracteres raros: no se puede seguir con seguridad.");
  EXPECT_EQ(sha256(a), ha);
  EXPECT_TRUE(sin_carpetas_de_trabajo());
}

}  // namespace

namespace {

std::string b3(const std::string& ruta) { return sh("b3sum --no-names '" + ruta + "'").texto; }

// Mounts made by one test, undone (lazily, so a busy one goes too) in reverse order.
struct Montajes {
  std::vector<std::string> puntos;
  bool montar(const std::string& orden, const std::string& punto) {
    std::filesystem::create_directories(punto);
    if (sh(orden + " 2>&1").codigo != 0) return false;
    puntos.push_back(punto);
    return true;
  }
  ~Montajes() {
    for (auto it = puntos.rbegin(); it != puntos.rend(); ++it) sh("umount -l '" + *it + "'");
  }
};

// What the stand-in diskpart answers to `clean all` of disk n, run by hand.
Salida diskpart_a_mano(const prueba::Discos& t, std::uint32_t n, const std::string& extra = "") {
  // The commands go in through standard input, and `extra` is placed before the program as
  // environment assignments. This goes past the checks of the erase, so it shows what the tool
  // refuses by itself.
  const std::string diskpart = std::string(QUORVANE_BIN_DIR) + "/windows/System32/diskpart.exe";
  return sh("printf 'select disk " + std::to_string(n) + "\\nclean all\\nexit\\n' | " + extra + " QUORVANE_DISCOS='" +
            t.h("discos.json") + "' QUORVANE_UNIDADES='" + t.h("unidades.json") + "' '" + diskpart + "'");
}

TEST_F(BorradoEnDiscos, NadaDeLoQueEstaMontadoSeOfreceNiSeBorra) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar imágenes pide root";
  std::filesystem::create_directories(t.h("imgs"));
  const std::string ext4 = t.imagen("imgs/ext4.img", 32 * MiB), ntfs = t.imagen("ntfs.img", 32 * MiB),
                    datos = t.imagen("datos.img", 32 * MiB), volumen = t.imagen("volumen.img", 32 * MiB);
  ASSERT_EQ(sh("mkfs.ext4 -q -F '" + ext4 + "' && mkfs.ext4 -q -F '" + datos + "' && mkfs.ext4 -q -F '" + volumen + "'")
                .codigo,
            0);
  ASSERT_EQ(sh("mkntfs -q -F -Q '" + ntfs + "' >/dev/null 2>&1").codigo, 0);
  auto l1 = lazo(ext4), l3 = lazo(datos);
  ASSERT_TRUE(l1 && l3);
  std::vector<std::string> hechos;
  {
    Montajes m;
    ASSERT_TRUE(m.montar("mount -o ro " + *l1 + " '" + t.h("m1") + "'", t.h("m1")));
    ASSERT_TRUE(m.montar("mount -o ro " + *l3 + " '" + t.h("m3") + "'", t.h("m3")));
    if (!m.montar("ntfs-3g -o ro '" + ntfs + "' '" + t.h("m2") + "'", t.h("m2")))
      GTEST_SKIP() << "ntfs-3g no monta aquí";
    // The bind mount gives the mounted image a second path in another folder, so comparing names
    // does not recognise it.
    ASSERT_TRUE(m.montar("mount --bind '" + t.h("imgs") + "' '" + t.h("vista") + "'", t.h("vista")));
    auto l2 = lazo(ext4);
    ASSERT_TRUE(l2);
    // Hard links: another name for the same file, recognisable by device and inode but not by
    // path.
    ASSERT_EQ(
        sh("ln '" + ext4 + "' '" + t.h("duro.img") + "' && ln '" + datos + "' '" + t.h("datos-duro.img") + "'").codigo,
        0);
    // A drive letter lives on the last image (and the data folder too, for
    // diskpart run by hand below), as on a machine installed on it.
    t.unidades({{"C", {{"carpeta", "/"}}},
                {"D", {{"carpeta", t.h("m3")}}},
                {"V", {{"carpeta", t.h("imgs")}, {"volumen", volumen}}}});
    // Six other ways to reach bytes that are in use. Each must be refused by the check, by the
    // erase and by the tool run by hand, the first two with the same reason.
    struct Caso {
      const char* nombre;
      std::string respaldo;
    } casos[] = {
        {"otro lazo sobre la imagen montada", *l2},
        {"enlace duro a la imagen montada", t.h("duro.img")},
        {"la imagen montada vista por un montaje --bind", t.h("vista/ext4.img")},
        {"imagen NTFS montada por ntfs-3g", ntfs},
        {"la imagen de una unidad y de la carpeta de datos, por un enlace duro", t.h("datos-duro.img")},
        {"la imagen que la unidad V: lee como su volumen", volumen},
    };
    json lista = json::array();
    for (std::size_t i = 0; i < std::size(casos); ++i)
      lista.push_back(entrada(std::uint32_t(20 + i), casos[i].respaldo, "Montado", "M" + std::to_string(i)));
    t.discos(lista);
    const std::string antes_ext4 = b3(ext4), antes_ntfs = b3(ntfs), antes_datos = b3(datos), antes_vol = b3(volumen);
    const std::string fallida = superficie::erase_reason_text(superficie::EraseReason::en_uso);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
      const std::uint32_t n = std::uint32_t(20 + i);
      const std::string serie = "M" + std::to_string(i);
      auto c = superficie::borrado_comprobar(n, "C:\\datos");
      ASSERT_TRUE(c.check) << casos[i].nombre << ": " << c.error;
      EXPECT_FALSE(c.check->se_puede) << casos[i].nombre;
      EXPECT_EQ(c.check->motivo, fallida) << casos[i].nombre;
      auto r = superficie::run_secure_erase({n, "Montado", serie, serie}, contexto());
      EXPECT_FALSE(r.hecho) << casos[i].nombre;
      EXPECT_EQ(r.error, fallida) << casos[i].nombre;
      // The tool itself, asked directly, also in the mode that writes nothing.
      for (const char* extra : {"", "QUORVANE_DISKPART=fingir"}) {
        const auto s = diskpart_a_mano(t, n, std::string(extra) + " XDG_CONFIG_HOME='" + t.h("m3") + "'");
        EXPECT_NE(s.codigo, 0) << casos[i].nombre << extra;
        EXPECT_NE(s.texto.find("está montado"), std::string::npos) << casos[i].nombre << ": " << s.texto;
      }
    }
    EXPECT_EQ(b3(ext4), antes_ext4);
    EXPECT_EQ(b3(ntfs), antes_ntfs);
    EXPECT_EQ(b3(datos), antes_datos);
    EXPECT_EQ(b3(volumen), antes_vol);
  }
}

TEST_F(BorradoEnDiscos, UnaParticionDeIntercambioNoSeBorra) {
  if (::geteuid() != 0) GTEST_SKIP() << "swapon pide root";
  const std::string img = t.imagen("swap.img", 32 * MiB);
  ASSERT_EQ(sh("mkswap -q '" + img + "' >/dev/null 2>&1").codigo, 0);
  auto dev = lazo(img);
  ASSERT_TRUE(dev);
  const auto on = sh("swapon " + *dev + " 2>&1");
  if (on.codigo != 0) GTEST_SKIP() << "el núcleo no deja usar un lazo como intercambio aquí: " << on.texto;
  // Swap is no mount and appears in no list of mounts, yet its device and the image behind it have
  // to be refused alike.
  t.discos(json::array({entrada(30, *dev, "Swap", "SW"), entrada(31, img, "Swap imagen", "SWI")}));
  for (std::uint32_t n : {30u, 31u}) {
    auto c = superficie::borrado_comprobar(n, "C:\\datos");
    ASSERT_TRUE(c.check) << c.error;
    EXPECT_FALSE(c.check->se_puede) << n;
    for (const char* extra : {"QUORVANE_DISKPART=fingir", ""}) {
      const auto s = diskpart_a_mano(t, n, extra);
      EXPECT_EQ(s.texto.find("succeeded"), std::string::npos) << s.texto;
      EXPECT_NE(s.texto.find("está montado"), std::string::npos) << s.texto;
    }
  }
  // Swap is turned off before the body ends, since TearDown could not detach a device still in
  // use.
  sh("swapoff " + *dev);
  // The kernel may write swapped pages meanwhile; an erase would have zeroed the signature.
  EXPECT_EQ(sh("blkid -p -o value -s TYPE '" + img + "'").texto, "swap\n");
}

// The listed path is what gets checked and written, never what it points at
// or what replaced it since the check.
TEST_F(BorradoEnDiscos, UnEnlaceOUnArchivoCambiadoNoSeBorran) {
  const std::string libre = gpt("libre.img"), otra = gpt("otra.img");
  // The link points at an image that could be erased, so the refusal is about the link and not
  // about what it leads to.
  std::filesystem::create_symlink(libre, t.h("enlace.img"));
  t.discos(json::array({entrada(3, t.h("enlace.img"), "Enlace", "E1"), entrada(4, t.h("listada.img"), "Lista", "L1")}));
  std::filesystem::copy_file(libre, t.h("listada.img"));
  const std::string h_libre = b3(libre), h_otra = b3(otra);

  auto c = superficie::borrado_comprobar(3, "C:\\datos");
  ASSERT_TRUE(c.check) << c.error;
  EXPECT_FALSE(c.check->se_puede);
  const auto s = diskpart_a_mano(t, 3);
  EXPECT_NE(s.texto.find("enlace simbólico"), std::string::npos) << s.texto;

  // Checked, then another image put in its place: the erase refuses.
  c = superficie::borrado_comprobar(4, "C:\\datos");
  ASSERT_TRUE(c.check) << c.error;
  ASSERT_TRUE(c.check->se_puede) << c.check->motivo;
  // rename puts the other image under the listed path in one step. Path, size, model and serial
  // stay the same, so the erase must know which file the check saw.
  std::filesystem::rename(otra, t.h("listada.img"));
  auto r = superficie::run_secure_erase({4, "Lista", "L1", "L1"}, contexto());
  EXPECT_EQ(r.error, "El disco con ese número ya no es el que elegiste (cambió la lista de discos): no se hizo nada.");
  EXPECT_EQ(b3(t.h("listada.img")), h_otra);
  EXPECT_EQ(b3(libre), h_libre);
}

// While the listed name flips between a free image and a mounted one, only
// the free one is ever written. QUORVANE_CARRERA_SEGUNDOS runs it longer.
TEST_F(BorradoEnDiscos, UnNombreQueCambiaEnCarreraNuncaBorraLoMontado) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar imágenes pide root";
  const std::string montada = t.imagen("montada.img", 8 * MiB), libre = llena("libre.img", 8 * MiB);
  ASSERT_EQ(sh("mkfs.ext4 -q -F '" + montada + "'").codigo, 0);
  auto dev = lazo(montada);
  ASSERT_TRUE(dev);
  Montajes m;
  ASSERT_TRUE(m.montar("mount -o ro " + *dev + " '" + t.h("m") + "'", t.h("m")));
  // Hard links let two names be swapped while the original names keep leading to the same files;
  // the final hash therefore reads the mounted image whatever `nombre.img` means by then.
  ASSERT_EQ(
      sh("ln '" + montada + "' '" + t.h("nombre.img") + "' && ln '" + libre + "' '" + t.h("aparte.img") + "'").codigo,
      0);
  t.discos(json::array({entrada(5, t.h("nombre.img"), "Carrera", "C1")}));
  const std::string antes = b3(montada);
  double segundos = 3;
  if (auto v = ::getenv("QUORVANE_CARRERA_SEGUNDOS")) segundos = std::atof(v);
  std::atomic<bool> fin{false};
  std::atomic<int> vueltas{0};
  // RENAME_EXCHANGE swaps both names atomically, so `nombre.img` exists at each moment and leads
  // either to the mounted image or to the free one. A tool that checked by name and then opened by
  // name again could check one and write the other.
  std::thread volteo([&] {
    while (!fin) {
      ::renameat2(AT_FDCWD, t.h("nombre.img").c_str(), AT_FDCWD, t.h("aparte.img").c_str(), RENAME_EXCHANGE);
      ++vueltas;
    }
  });
  int intentos = 0, borrados = 0;
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (std::chrono::steady_clock::now() < hasta) {
    const auto s = diskpart_a_mano(t, 5);
    ++intentos;
    // Counted as an erase of the free image. The number is printed and not asserted, because how
    // often that image is hit depends on timing; the hash at the end settles the rest.
    if (s.codigo == 0) ++borrados;
  }
  fin = true;
  volteo.join();
  std::cerr << intentos << " borrados pedidos en " << segundos << " s (" << borrados << " sobre la libre), " << vueltas
            << " vueltas del nombre\n";
  EXPECT_GT(intentos, 0);
  EXPECT_EQ(b3(montada), antes);
}

TEST_F(BorradoEnDiscos, EnUnaInstalacionNuevaUnaImagenLibreSePuedeBorrar) {
  // A private HOME with no registry store, as on a machine just installed.
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  // With this and the registry variable gone, the store is looked for under HOME, which is an
  // empty folder here. An absent store must not turn into a failed check that refuses the disk.
  win::SetEnvironmentVariableW("XDG_CONFIG_HOME", std::nullopt);
  std::filesystem::create_directories(t.h("casa"));
  win::SetEnvironmentVariableW("HOME", t.h("casa"));
  const std::string img = gpt("a.img");
  t.discos(json::array({entrada(3, img, "Modelo", "S1")}));
  auto c = superficie::borrado_comprobar(3, "C:\\datos");
  ASSERT_TRUE(c.check) << c.error;
  EXPECT_TRUE(c.check->se_puede) << c.check->motivo;
  EXPECT_FALSE(std::filesystem::exists(t.h("casa/.config/quorvane-windows/registro.json"))) << "reading writes nothing";
}

// Picks the last line that is not blank, trimmed, but passes over the farewell "Leaving
// DiskPart..." when another line comes before it. With only the farewell it returns that, and a
// log of blanks gives no value, so the caller can tell silence from a message.
TEST(TextoDeUnBorradoRechazado, LaLineaQueDiceElMotivo) {
  struct Caso {
    std::string log;
    std::optional<std::string> linea;
  } casos[] = {
      {"\r\nDiskPart (Quorvane)\r\n\r\nDisk 3 is now the selected disk.\r\n\r\nDiskPart has encountered an error: Access "
       "is denied.\r\nSee the System Event Log for more information. (el disco o una de sus particiones está "
       "montado)\r\nLeaving DiskPart...\r\n",
       "See the System Event Log for more information. (el disco o una de sus particiones está montado)"},
      {"Leaving DiskPart...\r\n\r\n", "Leaving DiskPart..."},
      {"  \r\n", std::nullopt},
      {"una\r\n  otra  \r\n", "otra"},
  };
  for (const auto& c : casos) EXPECT_EQ(superficie::last_telling_line(c.log), c.linea) << c.log;
}

}  // namespace

namespace {

// A shell command in the background, in a process group of its own: it says
// it is ready by writing a line to descriptor 3 (what it writes is kept),
// and it goes with its whole group when this goes.
struct Fondo {
  pid_t pid = -1;
  std::string aviso;
  // Returns only after the command has reported on descriptor 3 or ended, so a holder is in place
  // when the next line of the test runs and no fixed wait is needed. `aviso` is empty if it ended
  // without reporting.
  explicit Fondo(const std::string& orden) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid = ::fork();
    // Between fork and exec the child makes only system calls, because another thread could have
    // held a lock at the moment of the fork. The group is set before the command starts, so the
    // destructor can reach its children too.
    if (pid == 0) {
      ::setpgid(0, 0);
      ::close(p[0]);
      // If the pipe already landed on 3, dup2 would change nothing and the close would shut the
      // only writing end.
      if (p[1] != 3) {
        ::dup2(p[1], 3);
        ::close(p[1]);
      }
      ::execl("/bin/sh", "sh", "-c", orden.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(p[1]);
    // The parent has just closed its writing end; with it open, read would never see the end of
    // input from a command that failed.
    char c;
    while (::read(p[0], &c, 1) == 1 && c != '\n') aviso.push_back(c);  // EOF: it ended without saying so
    ::close(p[0]);
  }
  ~Fondo() {
    // A negative number addresses a whole group. Without this test, the -1 of a pipe or fork that
    // failed would turn into a signal for process 1.
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

struct CasoEnUso {
  std::string nombre;
  std::string respaldo;
  win::HechosRespaldo hechos;  // only the in-use fields are compared
};

// Joins the four in-use fields into text, so a mismatch prints all of them by name and the other
// facts do not take part.
std::string hechos_en_uso(const win::HechosRespaldo& h) {
  return std::string("montado=") + (h.montado ? "1" : "0") + " abierto_por_otro=" + (h.abierto_por_otro ? "1" : "0") +
         " servido_por_lazo=" + (h.servido_por_lazo ? "1" : "0") + " sin_exclusiva=" + (h.sin_exclusiva ? "1" : "0");
}

// `montado` keeps its default, because nothing in the cases built with this is expected to look
// mounted from this namespace.
win::HechosRespaldo en_uso(bool abierto, bool lazo, bool exclusiva) {
  win::HechosRespaldo h;
  h.abierto_por_otro = abierto;
  h.servido_por_lazo = lazo;
  h.sin_exclusiva = exclusiva;
  return h;
}

// Held where this mount namespace cannot see it: mounted through a loop in
// another namespace, served by ntfs-3g under a name that changed since, held
// open by another process. The check says so, the erase and diskpart itself
// refuse, and no byte changes.
TEST_F(BorradoEnDiscos, LoQueOtroProgramaTieneNoSeOfreceNiSeBorra) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar imágenes pide root";
  const std::string otro = t.imagen("otro.img", 32 * MiB), lazo_ns = t.imagen("lazo-ns.img", 32 * MiB),
                    ntfs_a = t.imagen("a.img", 32 * MiB), ntfs_c = t.imagen("c.img", 32 * MiB),
                    abierta = gpt("abierta.img"), libre = gpt("libre.img"), libre_lazo = gpt("libre-lazo.img");
  ASSERT_EQ(sh("mkfs.ext4 -q -F '" + otro + "' && mkfs.ext4 -q -F '" + lazo_ns + "'").codigo, 0);
  ASSERT_EQ(
      sh("mkntfs -q -F -f '" + ntfs_a + "' >/dev/null 2>&1 && mkntfs -q -F -f '" + ntfs_c + "' >/dev/null 2>&1").codigo,
      0);
  auto l_ns = lazo(lazo_ns), l_libre = lazo(libre_lazo);
  ASSERT_TRUE(l_ns && l_libre);
  std::filesystem::create_directories(t.h("mns"));
  std::filesystem::create_directories(t.h("mns2"));
  // Each mount namespace lives as long as its process; both go with the test.
  // Read-only, so the file systems themselves write nothing the hashes would see.
  Fondo ns("unshare -m sh -c \"mount -o loop,ro '" + otro + "' '" + t.h("mns") + "' && mount -o ro '" + *l_ns + "' '" +
           t.h("mns2") + "' && echo 0 >&3; exec 3>&-; exec sleep 600\"");
  // "0" arrives only if both mounts succeeded, because the commands are chained with &&.
  if (ns.aviso != "0") GTEST_SKIP() << "sin espacios de nombres de montaje aquí";
  // The shell opens the image on descriptor 4, reports, and is replaced by sleep, which inherits
  // the open file and keeps it held until this object goes.
  Fondo titular("exec 4<'" + abierta + "'; echo 0 >&3; exec 3>&- sleep 600");
  ASSERT_EQ(titular.aviso, "0");
  // Declared after the two processes and so destroyed first; all three are gone before TearDown
  // detaches the loop devices.
  Montajes m;
  if (!m.montar("ntfs-3g '" + ntfs_a + "' '" + t.h("mn") + "'", t.h("mn"))) GTEST_SKIP() << "ntfs-3g no monta aquí";
  // Renamed after mounting, so the name that ntfs-3g was given no longer leads to the file.
  ASSERT_EQ(sh("mv '" + ntfs_a + "' '" + t.h("b.img") + "'").codigo, 0);
  // The link keeps the file alive when its first name is removed below, leaving only a name that
  // the mount was not given.
  ASSERT_EQ(sh("ln '" + ntfs_c + "' '" + t.h("c-duro.img") + "'").codigo, 0);
  ASSERT_TRUE(m.montar("ntfs-3g '" + ntfs_c + "' '" + t.h("mc") + "'", t.h("mc")));
  ASSERT_EQ(sh("rm '" + ntfs_c + "'").codigo, 0);

  // The expected facts differ by kind of holder: a loop device behind the image, a process with
  // the file open, or, for a device mounted elsewhere, just the failure to open it exclusively.
  // That last fact is set in all five rows.
  const CasoEnUso casos[] = {
      {"imagen montada en otro espacio de nombres", otro, en_uso(false, true, true)},
      {"lazo montado en otro espacio de nombres", *l_ns, en_uso(false, false, true)},
      {"imagen NTFS montada y renombrada", t.h("b.img"), en_uso(true, false, true)},
      {"enlace duro a una imagen NTFS montada cuyo nombre se borró", t.h("c-duro.img"), en_uso(true, false, true)},
      {"imagen que otro proceso tiene abierta", abierta, en_uso(true, false, true)},
  };
  json lista = json::array();
  for (std::size_t i = 0; i < std::size(casos); ++i)
    lista.push_back(entrada(std::uint32_t(40 + i), casos[i].respaldo, "Disco Prueba", "P" + std::to_string(i)));
  // Two free disks as a counterpart: if everything were refused, the rows above would prove
  // nothing.
  lista.push_back(entrada(50, libre, "Disco Prueba", "L0"));
  lista.push_back(entrada(51, *l_libre, "Disco Prueba", "L1"));
  t.discos(lista);
  std::vector<std::string> antes;
  for (const auto& c : casos) antes.push_back(sha256(c.respaldo));
  const std::string motivo = superficie::erase_reason_text(superficie::EraseReason::en_uso);
  EXPECT_NE(motivo.find("está en uso por otro programa"), std::string::npos);
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& caso = casos[i];
    const std::uint32_t n = std::uint32_t(40 + i);
    const std::string serie = "P" + std::to_string(i);
    EXPECT_EQ(hechos_en_uso(win::backing_facts(n, caso.respaldo)), hechos_en_uso(caso.hechos)) << caso.nombre;
    auto c = superficie::borrado_comprobar(n, "C:\\datos");
    ASSERT_TRUE(c.check) << caso.nombre << ": " << c.error;
    EXPECT_FALSE(c.check->se_puede) << caso.nombre;
    EXPECT_EQ(c.check->motivo, motivo) << caso.nombre;
    auto r = superficie::run_secure_erase({n, "Disco Prueba", serie, serie}, contexto());
    EXPECT_FALSE(r.hecho) << caso.nombre;
    EXPECT_EQ(r.error, motivo) << caso.nombre;
    // The mode that only pretends must refuse too, so that it does not report success for a disk
    // in use.
    for (const char* extra : {"", "QUORVANE_DISKPART=fingir"}) {
      const auto s = diskpart_a_mano(t, n, extra);
      EXPECT_NE(s.codigo, 0) << caso.nombre << extra;
      EXPECT_NE(s.texto.find("en uso por otro programa"), std::string::npos) << caso.nombre << ": " << s.texto;
    }
    EXPECT_EQ(sha256(caso.respaldo), antes[i]) << caso.nombre;
  }

  // Nothing holds these: offered, and the listed loop device (opened
  // exclusively) is erased.
  EXPECT_EQ(hechos_en_uso(win::backing_facts(50, libre)), hechos_en_uso({}));
  EXPECT_EQ(hechos_en_uso(win::backing_facts(51, *l_libre)), hechos_en_uso({}));
  for (std::uint32_t n : {50u, 51u}) {
    auto c = superficie::borrado_comprobar(n, "C:\\datos");
    ASSERT_TRUE(c.check) << c.error;
    EXPECT_TRUE(c.check->se_puede) << n << ": " << c.check->motivo;
  }
  auto r = superficie::run_secure_erase({51, "Disco Prueba", "L1", "L1"}, contexto());
  ASSERT_TRUE(r.hecho) << r.error;
  en_ceros(libre_lazo, 64 * MiB);
}

// The run checks again at the exclusive open: a holder that comes after the
// check stops the erase, and the image keeps every byte.
TEST_F(BorradoEnDiscos, UnTitularQueLlegaTrasLaComprobacionDetieneElBorrado) {
  const std::string img = gpt("tarde.img");
  t.discos(json::array({entrada(3, img, "Modelo", "T1")}));
  auto c = superficie::borrado_comprobar(3, "C:\\datos");
  ASSERT_TRUE(c.check) << c.error;
  // At this moment the disk is offered, so the refusals below cannot come from the result of this
  // check.
  ASSERT_TRUE(c.check->se_puede) << c.check->motivo;
  const std::string antes = sha256(img);
  Fondo titular("exec 4<'" + img + "'; echo 0 >&3; exec 3>&- sleep 600");
  ASSERT_EQ(titular.aviso, "0");
  for (const char* extra : {"", "QUORVANE_DISKPART=fingir"}) {
    const auto s = diskpart_a_mano(t, 3, extra);
    EXPECT_NE(s.codigo, 0) << extra;
    EXPECT_NE(s.texto.find("en uso por otro programa"), std::string::npos) << s.texto;
  }
  // The erase does not rely on the earlier yes either: it finds the holder and answers with the
  // reason for a disk in use.
  auto r = superficie::run_secure_erase({3, "Modelo", "T1", "T1"}, contexto());
  EXPECT_EQ(r.error, superficie::erase_reason_text(superficie::EraseReason::en_uso));
  EXPECT_EQ(sha256(img), antes);
}

}  // namespace
