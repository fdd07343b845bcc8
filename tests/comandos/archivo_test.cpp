// The archive's commands from T: (ext4 of /tmp) to U: (tmpfs of /dev/shm):
// the listing and the search while the drive is away, a put-back with its
// progress events and the archive entries it shrinks, the refusals before
// the guard, and undo of an archive entry taking the same road.
#include "comandos/archivo.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "archivo/archivar.h"
#include "comandos/deshacer.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/historial.h"
#include "lib/operaciones.h"
#include "mudanza/ayuda.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"
#include "comun/archivos_host.h"

namespace {

using J = nlohmann::ordered_json;
using ayuda::exists;
using ayuda::q;
using ayuda::shell;

class Eventos : public lib::EmisorEventos {
 public:
  bool emit(std::string_view nombre, const J& payload) override {
    std::lock_guard g(m_);
    if (nombre == "avance-accion") avances.push_back(payload);
    return true;
  }
  std::vector<J> copia() {
    std::lock_guard g(m_);
    return avances;
  }

 private:
  std::mutex m_;
  std::vector<J> avances;
};

class ArchivoComandos : public ::testing::Test {
 protected:
  ArchivoComandos()
      : otra_(ayuda::other_file_system_folder()),
        u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\", \"etiqueta\": \"Copias\"}"),
        e(u.w("datos")) {}
  void SetUp() override {
    u.hogar_privado();
    idioma::set_language("es");
    eventos = std::make_shared<Eventos>();
    lib::set_event_emitter(eventos);
    win::set_free_space_for_test([](const std::string&) {
      win::EspacioDisco x;
      x.total = x.libre_para_usuario = x.libre = 1ULL << 40;
      return std::optional<win::EspacioDisco>(x);
    });
    ::prueba::crear_carpeta(u.h("datos"));
    std::filesystem::permissions(u.h("datos"), std::filesystem::perms::owner_all);
    for (const char* n : {"Fotos", "Cartas"}) {
      shell("mkdir -p " + q(u.h(std::string("antes/") + n + "/Viaje")));
      for (int i = 0; i < 6; ++i)
        u.escribir(std::string("antes/") + n + "/Viaje/Playa 0" + std::to_string(i) + ".jpg",
                   std::string(40000 + i, static_cast<char>('a' + i)));
      u.escribir(std::string("antes/") + n + "/léeme.txt", n);
      shell("cp -a " + q(u.h(std::string("antes/") + n)) + " " + q(u.h(n)));
    }
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    win::set_free_space_for_test({});
    EXPECT_TRUE(lib::running_operations().empty()) << "the guard was left taken";
    shell("rm -rf " + q(otra_));
  }
  // Both folders archived to U: as one history entry of two items.
  lib::Accion archive_both() {
    lib::Accion a;
    a.titulo = "Carpetas viejas";
    a.tipo = "archivar";
    a.se_puede_deshacer = true;
    a.fecha = 1000;
    std::atomic<bool> parar{false};
    for (const char* n : {"Fotos", "Cartas"}) {
      auto r = archivo::archive_folder(u.w(n), "U:", false, u.w("datos"), parar, {});
      EXPECT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
      if (auto* x = std::get_if<archivo::Archivado>(&r)) {
        a.items.push_back(x->item);
        a.bytes += x->item.bytes;
      }
    }
    a.id = e.take_action_id();
    return comandos::update_action_journal(e, a);
  }
  std::string historial(const std::string& filtro) {
    return shell("jq -c " + q(filtro) + " " + q(u.h("datos/historial.json")));
  }
  bool same_as_before(const std::string& n) {
    return shell("diff -r " + q(u.h("antes/" + n)) + " " + q(u.h(n)) + " && echo igual") == "igual\n";
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
  comandos::Estado e;
  std::shared_ptr<Eventos> eventos;
};

TEST_F(ArchivoComandos, ListSearchAwayAndPutBackShrinkingTheEntry) {
  const auto entrada = archive_both();
  auto lista = comandos::archivo_lista(e);
  ASSERT_TRUE(lista.ok);
  ASSERT_EQ(lista.valor["carpetas"].size(), 2u);
  const J& fila = lista.valor["carpetas"][0];
  std::vector<std::string> claves;
  for (auto it = fila.begin(); it != fila.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "origen", "destino", "disco", "fecha", "bytes", "archivos",
                                              "dejado", "truncado", "conectado", "ruta_actual"}));
  EXPECT_EQ(fila["disco"], "Copias (U:)");
  EXPECT_TRUE(fila["conectado"].get<bool>());

  // The drive goes away: the names are still found, not connected.
  const std::string mapa = u.h("mapa.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h() << "\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  auto buscar = comandos::archivo_buscar(e, "PLAYA 03");
  ASSERT_TRUE(buscar.ok);
  ASSERT_EQ(buscar.valor.size(), 2u);
  EXPECT_EQ(buscar.valor[0]["ruta"], u.w("Fotos\\Viaje\\Playa 03.jpg"));
  EXPECT_EQ(buscar.valor[0]["nombre"], "Playa 03.jpg");
  EXPECT_FALSE(buscar.valor[0]["conectado"].get<bool>());
  EXPECT_FALSE(comandos::archivo_lista(e).valor["carpetas"][0]["conectado"].get<bool>());
  const std::string id_fotos = comandos::archivo_lista(e).valor["carpetas"][1]["origen"] == u.w("Fotos")
                                   ? comandos::archivo_lista(e).valor["carpetas"][1]["id"].get<std::string>()
                                   : comandos::archivo_lista(e).valor["carpetas"][0]["id"].get<std::string>();
  auto lejos = comandos::archivo_devolver(e, id_fotos);
  EXPECT_EQ(lejos.error, "Ese disco no está conectado.");

  // Back again under another letter: Fotos is put back.
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h()
                      << "\"}, \"V\": {\"carpeta\": \"" << otra_ << "\"}}";
  win::reload_drive_map();
  auto r = comandos::archivo_devolver(e, id_fotos);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(same_as_before("Fotos"));
  ASSERT_EQ(r.valor["carpetas"].size(), 1u);
  EXPECT_EQ(r.valor["carpetas"][0]["origen"], u.w("Cartas"));
  EXPECT_EQ(r.valor["carpetas"][0]["ruta_actual"], "V:\\Quorvane - Archivo\\T\\Cartas");
  const auto avances = eventos->copia();
  ASSERT_FALSE(avances.empty());
  EXPECT_EQ(avances.back()["hechos"], avances.back()["total"]);
  // The entry keeps Cartas with its bytes; the file says so too.
  const std::uint64_t bytes_cartas = entrada.items[1].bytes;
  EXPECT_EQ(
      historial(
          "[.[] | select(.tipo == \"archivar\") | {b: .bytes, d: .deshecha, n: (.items | length), r: .items[0].ruta}]"),
      "[{\"b\":" + std::to_string(bytes_cartas) + ",\"d\":false,\"n\":1,\"r\":" + J(u.w("Cartas")).dump() + "}]\n");

  // Undo of the entry takes the same road for the other folder.
  auto d = comandos::deshacer(e, e.acciones.copy()[0].id);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.valor["fallidos"], J::array());
  EXPECT_TRUE(same_as_before("Cartas"));
  EXPECT_EQ(historial("[.[] | select(.tipo == \"archivar\") | {b: .bytes, d: .deshecha, n: (.items | length)}]"),
            "[{\"b\":0,\"d\":true,\"n\":0}]\n");
  EXPECT_EQ(shell("jq length " + q(u.h("datos/archivo.json"))), "0\n");
  EXPECT_EQ(shell("jq length " + q(otra_ + "/Quorvane - Archivo/catalogo.json")), "0\n");
  EXPECT_TRUE(comandos::archivo_lista(e).valor["carpetas"].empty());
}

TEST_F(ArchivoComandos, PuttingBothBackMarksTheEntryUndoneAndRefusalsComeFirst) {
  archive_both();
  // Unknown ids and numbers are not in the index.
  for (const char* id : {"no-existe", "1", ""})
    EXPECT_EQ(comandos::archivo_devolver(e, id).error, "Esa carpeta ya no está en el archivo.");
  // Look-only refuses before the guard and changes nothing.
  e.ajustes.lock()->solo_mirar = true;
  const auto ids = comandos::archivo_lista(e).valor["carpetas"];
  EXPECT_EQ(comandos::archivo_devolver(e, ids[0]["id"]).error,
            "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  EXPECT_FALSE(exists(u.h("Fotos/léeme.txt")));
  e.ajustes.lock()->solo_mirar = false;
  // Another operation running: the guard's refusal.
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    ASSERT_TRUE(otra);
    EXPECT_FALSE(comandos::archivo_devolver(e, ids[0]["id"]).ok);
  }
  for (const auto& f : ids) {
    auto r = comandos::archivo_devolver(e, f["id"]);
    ASSERT_TRUE(r.ok) << r.error;
  }
  EXPECT_TRUE(same_as_before("Fotos"));
  EXPECT_TRUE(same_as_before("Cartas"));
  EXPECT_EQ(historial("[.[] | select(.tipo == \"archivar\") | {b: .bytes, d: .deshecha, n: (.items | length)}]"),
            "[{\"b\":0,\"d\":true,\"n\":0}]\n");
  // The undone entry still tells what was archived: both folders, their bytes.
  EXPECT_EQ(historial("[.[] | select(.tipo == \"archivar\") | [.items_devueltos, .bytes_devueltos]]"),
            "[[2," +
                shell("find " + q(u.h("antes")) + " -type f -printf '%s\\n' | awk '{s+=$1} END {printf \"%d\", s}'") +
                "]]\n");
}

}  // namespace
