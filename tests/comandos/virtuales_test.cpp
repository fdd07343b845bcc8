// The virtual-disk commands through the dispatcher: the list, a measurement
// refused while another operation runs, and a real compaction whose history
// entry lands beside the entries another process writes meanwhile under
// historial.lock.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "idioma/idioma.h"
#include "lib/comandos.h"
#include "lib/historial.h"
#include "lib/operaciones.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "win/rutas.h"
#include "win/unidad_de_prueba.h"
#include "comandos/sin_escritorio.h"
#include "comun/orden.h"

namespace {

using nlohmann::json;

using prueba::llamar;
using prueba::SinEscritorio;

// Another process adds entries to historial.json, each under historial.lock
// (a POSIX lock, which OFD locks exclude), until told to stop.
constexpr const char* kOtroEscritor = R"PY(
import fcntl, json, os, sys, time
datos, fin = sys.argv[1], sys.argv[2]
n = 0
while not os.path.exists(fin) or n < 5:
    with open(os.path.join(datos, "historial.lock"), "a+") as l:
        fcntl.lockf(l, fcntl.LOCK_EX)
        ruta = os.path.join(datos, "historial.json")
        lista = json.load(open(ruta, encoding="utf-8"))
        otra = dict(lista[-1])
        otra["id"] = max(a["id"] for a in lista) + 1
        otra["titulo"] = "otro %d" % n
        otra["fecha"] = otra["fecha"] + 1
        lista.insert(0, otra)
        with open(ruta + ".tmp", "w", encoding="utf-8") as f:
            json.dump(lista, f, indent=2, ensure_ascii=False)
        os.replace(ruta + ".tmp", ruta)
        fcntl.lockf(l, fcntl.LOCK_UN)
    n += 1
    time.sleep(0.02)
print(n)
)PY";

TEST(OrdenesVirtuales, ListMeasureAndCompactThroughTheDispatcher) {
  idioma::set_language("es");
  prueba::UnidadDePrueba t;
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  std::filesystem::create_directories(t.h("tmp"));
  std::filesystem::create_directories(t.h("datos"));
  std::filesystem::create_directories(t.h("wsl/Ubuntu"));
  win::SetEnvironmentVariableW("TMP", t.w("tmp\\"));
  const std::string img = t.h("wsl/Ubuntu/ext4.vhdx");
  ASSERT_EQ(externo::codigo("qemu-img create -q -f vhdx -o subformat=dynamic '" + img + "' 256M"), 0);
  ASSERT_EQ(externo::codigo("qemu-io -f vhdx -c 'write -P 0x5a 0 64M' '" + img + "'"), 0);
  ASSERT_EQ(externo::codigo("qemu-io -f vhdx -c 'write -P 0 0 64M' '" + img + "'"), 0);
  const auto antes = std::filesystem::file_size(img);
  auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{1}",
                                win::kKeyAllAccess);
  ASSERT_TRUE(k);
  win::RegSetValueExW(*k, "BasePath", win::kRegSz, win::reg_sz_bytes("T:\\wsl\\Ubuntu"));
  win::RegSetValueExW(*k, "DistributionName", win::kRegSz, win::reg_sz_bytes("Ubuntu"));

  comandos::Estado e(t.w("datos"));
  SinEscritorio esc;
  comandos::Despachador d(2);
  comandos::plug_command_bodies(d, e, esc);

  auto l = llamar(d, "discos_virtuales", json::object());
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.valor.dump(), R"([{"ruta":"T:\\wsl\\Ubuntu\\ext4.vhdx","nombre":"Ubuntu","tipo":"wsl","bytes":)" +
                                std::to_string(antes) + R"(,"distro":"Ubuntu"}])");
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    EXPECT_EQ(llamar(d, "medir_disco_virtual", {{"distro", "Ubuntu"}}).error,
              "Espera a que termine lo que se está haciendo.");
  }

  // One entry there already; the other writer starts from it.
  lib::Accion semilla;
  semilla.id = 1;
  semilla.fecha = 1'700'000'000;
  semilla.titulo = "semilla";
  semilla.tipo = "papelera";
  ASSERT_EQ(lib::save_action_history(t.w("datos\\historial.json"), {semilla}), win::kErrorSuccess);
  e.set_journal({semilla});
  std::ofstream(t.h("otro.py")) << kOtroEscritor;
  FILE* otro = ::popen(("python3 '" + t.h("otro.py") + "' '" + t.h("datos") + "' '" + t.h("fin") + "'").c_str(), "r");
  ASSERT_NE(otro, nullptr);

  auto r = llamar(d, "achicar_disco_virtual", {{"ruta", "T:\\wsl\\Ubuntu\\ext4.vhdx"}});
  std::ofstream(t.h("fin")) << "";
  char escritas[32] = {};
  ASSERT_NE(std::fgets(escritas, sizeof escritas, otro), nullptr);
  EXPECT_EQ(::pclose(otro), 0);
  ASSERT_TRUE(r.ok) << r.error;
  const auto despues = std::filesystem::file_size(img);
  EXPECT_LT(despues, antes);
  EXPECT_EQ(r.valor.dump(), "{\"antes\":" + std::to_string(antes) + ",\"despues\":" + std::to_string(despues) + "}");

  // Every entry of the other process is there, and this one once.
  const auto lista = lib::load_action_history(t.w("datos\\historial.json"));
  std::set<std::uint64_t> ids;
  int otros = 0, reducidos = 0;
  for (const auto& a : lista) {
    ids.insert(a.id);
    otros += a.titulo.starts_with("otro ");
    if (a.regla == "discos_virtuales") {
      ++reducidos;
      EXPECT_EQ(a.titulo, "Disco virtual reducido: Ubuntu");
      EXPECT_EQ(a.tipo, "sistema");
      EXPECT_EQ(a.bytes, antes - despues);
      EXPECT_FALSE(a.se_puede_deshacer);
    }
  }
  EXPECT_EQ(reducidos, 1);
  EXPECT_EQ(otros, std::atoi(escritas));
  EXPECT_GE(otros, 5);
  EXPECT_EQ(ids.size(), lista.size());
  std::ifstream in(t.h("datos/historial.json"));
  const auto enteros = json::parse(in);
  int cuenta_otros = 0;
  for (const auto& a : enteros) cuenta_otros += a["titulo"].get<std::string>().starts_with("otro ");
  EXPECT_EQ(cuenta_otros, otros);
}

}  // namespace
