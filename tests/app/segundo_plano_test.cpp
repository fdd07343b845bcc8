// The scheduled run as the task starts it: the built program with
// --segundo-plano on a test HOME, a mapped F:, its alerts sent to loopback
// Bot API and mail servers, trash-cli and jq as the outside witnesses, and
// the window started afterwards reading what the run left.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ctime>
#include <fstream>

#include "alertas/secretos.h"
#include "app/fake_shell.h"
#include "app/segundo_plano.h"
#include "comun/barrido.h"
#include "alertas/servidores.h"
#include "copia_del_programa.h"
#include "corrida/libre.h"
#include "lib/historial.h"
#include "mundo.h"
#include "ventana_web.h"
#include "win/bloqueo.h"
#include "win/papelera.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using prueba::del_sistema;

struct SegundoPlano : prueba::Mundo {
  fs::path f;
  std::string home, env_trash;
  prueba::CopiaDelPrograma::Entorno entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    f = raiz / "f";
    fs::create_directories(f);
    fs::create_directories(raiz / "home");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades)
        << json{{"C", {{"carpeta", "/"}}}, {"F", {{"carpeta", f.string()}, {"tipo", "fijo"}}}}.dump();
    home = (raiz / "home").string();
    const std::string datos = home + "/.local/share";
    // The secrets are protected under the run's HOME, so the test stores them under it too.
    poner("HOME", home);
    poner("XDG_DATA_HOME", datos);
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", datos},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"},
               {"QUORVANE_TRAZA", "1"},
               {"DBUS_SESSION_BUS_ADDRESS", ""},
               {"QUORVANE_PROGRAMDATA", (raiz / "programdata").string()}};
    fs::create_directories(raiz / "programdata" / "Quorvane");
    env_trash = "env HOME='" + home + "' XDG_DATA_HOME='" + datos + "' ";
    fs::create_directories(datos_host());
  }
  void ajustes(const json& a) { escribir(datos_host() / "ajustes.json", a.dump()); }
  // trash-list also shows the bins of mounted volumes, which tests running
  // beside this one fill: only lines under this test's folder count.
  std::string papelera_propia() {
    std::istringstream s(del_sistema(env_trash + "trash-list"));
    std::string r;
    for (std::string l; std::getline(s, l);)
      if (l.find(raiz.string()) != std::string::npos) r += l + "\n";
    return r;
  }
  // One run to its end: (exit code, error output).
  // `dias`: the run's clock that many days ahead (faketime).
  std::pair<int, std::string> correr(const prueba::CopiaDelPrograma::Entorno& extra = {}, int dias = 0) {
    auto e = entorno;
    e.insert(e.end(), extra.begin(), extra.end());
    std::vector<std::string> args{"--segundo-plano"};
    std::string programa = "quorvane-prueba-alertas";
    if (dias) {
      args = {"-f", "+" + std::to_string(dias) + "d", std::string(QUORVANE_BIN_DIR) + "/" + programa,
              "--segundo-plano"};
      programa = "/usr/bin/faketime";
      e.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0");
      e.emplace_back("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    }
    prueba::CopiaDelPrograma q(args, e, programa);
    const int c = q.fin();
    return {c, q.errores()};
  }
  // The notification's trace line: "title | text".
  static std::string aviso(const std::string& errores) {
    const std::string marca = "[quorvane] aviso: ";
    const auto p = errores.find(marca);
    if (p == std::string::npos) return "";
    return errores.substr(p + marca.size(), errores.find('\n', p) - p - marca.size());
  }
};

TEST_F(SegundoPlano, TheWholeRunCleansRecordsAlertsOnceAndTheWindowSeesIt) {
  const std::string mb2(2 * 1'048'576, 'x');
  escribir(f / "dumps" / "app.dmp", mb2);
  escribir(f / "dumps" / "otro.dmp", mb2);
  escribir(f / "guardar.txt", "no es de ninguna regla");
  // Every fixed drive is low at 101 %: a message that goes out.
  ajustes({{"idioma", "es"}, {"seleccion", {"F:\\"}}, {"limpieza_auto", true}, {"aviso_libre_pct", 101}});
  const auto ahora = static_cast<std::uint64_t>(std::time(nullptr));
  escribir(datos_host() / "libre.json", corrida::format_free_space_history({{ahora - 7 * 3600, {{"F:", 100, 50}}}}));

  prueba::Autoridad ca;
  prueba::Servidor bot("servidor_bot.py", "'" + ca.cert() + "' '" + ca.key() + "'");
  bot.poner("respuesta.json", R"({"estado":200,"tipo":"application/json","hex":"7b226f6b223a747275657d"})");
  prueba::Servidor smtp("servidor_smtp.py", "starttls 0 '" + ca.cert() + "' '" + ca.key() + "'");
  smtp.poner("clave", "clave ñ");
  const std::string carpeta = datos();
  ASSERT_FALSE(alertas::protect_secret_dpapi(carpeta, alertas::kSecretoToken, "123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  ASSERT_FALSE(alertas::protect_secret_dpapi(carpeta, alertas::kSecretoClave, "clave ñ"));
  escribir(datos_host() / "alertas.json", json{{"telegram", true},
                                               {"telegram_chat", "-100123"},
                                               {"correo", true},
                                               {"smtp_servidor", "127.0.0.1"},
                                               {"smtp_puerto", smtp.puerto},
                                               {"smtp_usuario", "ana"},
                                               {"smtp_para", "bea@example.com"}}
                                              .dump());
  const prueba::CopiaDelPrograma::Entorno salidas{
      {"QUORVANE_PRUEBA_BOT", "https://127.0.0.1:" + std::to_string(bot.puerto)}, {"QUORVANE_PRUEBA_CA", ca.ca()}};
  auto peticiones = [&] {
    std::vector<std::string> r;
    std::istringstream s(bot.archivo("peticiones"));
    for (std::string l; std::getline(s, l);)
      r.push_back(json::parse(json::parse(l)["cuerpo"].get<std::string>())["text"]);
    return r;
  };
  auto correos = [&] {
    int n = 0;
    while (fs::exists(smtp.dir / ("mensaje-" + std::to_string(n + 1) + ".eml"))) ++n;
    return n;
  };

  auto [codigo, errores] = correr(salidas);
  ASSERT_EQ(codigo, 0) << errores;

  // Both dumps in the bin, as trash-cli lists it; the other file stays.
  const std::string papelera = del_sistema(env_trash + "trash-list");
  for (const char* n : {"dumps/app.dmp", "dumps/otro.dmp"}) {
    EXPECT_NE(papelera.find((f / n).string()), std::string::npos) << papelera;
    EXPECT_FALSE(fs::exists(f / n));
  }
  EXPECT_TRUE(fs::exists(f / "guardar.txt"));

  const auto historial = json::parse(leer(datos_host() / "historial.json"));
  ASSERT_EQ(historial.size(), 1u) << historial.dump(1);
  const std::string titulo = historial[0]["titulo"];
  EXPECT_EQ(titulo.substr(titulo.size() - std::string(" (automático)").size()), " (automático)") << titulo;
  EXPECT_EQ(historial[0]["regla"], "volcados");
  EXPECT_EQ(historial[0]["bytes"], 2 * mb2.size());

  const auto analisis = json::parse(leer(datos_host() / "analisis.json"));
  ASSERT_EQ(analisis.size(), 1u);
  EXPECT_TRUE(fs::exists(datos_host() / "fotos" / (analisis[0]["id"].dump() + ".json")));
  EXPECT_EQ(corrida::read_free_space_history(carpeta).size(), 2u);
  EXPECT_TRUE(fs::exists(datos_host() / "ultimo" / "resumen.json"));

  // One alert on each channel; the notification holds every message.
  const auto enviados = peticiones();
  ASSERT_EQ(enviados.size(), 1u) << errores;
  EXPECT_EQ(enviados[0].rfind("Quorvane: Un disco se está quedando sin espacio\n\n\u2022 ", 0), 0u) << enviados[0];
  EXPECT_NE(enviados[0].find("\u2022 F: tiene sólo "), std::string::npos) << enviados[0];
  EXPECT_EQ(enviados[0].find("papelera"), std::string::npos);  // the cleanup message is never sent
  EXPECT_EQ(correos(), 1);
  const std::string notificacion = aviso(errores);
  EXPECT_EQ(notificacion.rfind("Un disco se está quedando sin espacio | ", 0), 0u) << errores;
  EXPECT_EQ(errores.find("[quorvane] aviso: ", errores.find("[quorvane] aviso: ") + 1), std::string::npos)
      << "the notice is traced once: " << errores;
  EXPECT_NE(notificacion.find("F: tiene sólo "), std::string::npos) << notificacion;
  EXPECT_NE(notificacion.find(" Se mandaron 4 MB a la papelera (limpieza automática)."), std::string::npos)
      << notificacion;

  // The same day again: the same text is not sent twice.
  const std::string primero = notificacion.substr(0, notificacion.find(" Se mandaron"));
  const std::string journal_host = (datos_host() / "historial.json").string();
  const std::string journal_antes = leer(journal_host);
  const std::string inodo_antes = del_sistema("stat -c %i '" + journal_host + "'");
  std::tie(codigo, errores) = correr(salidas);
  EXPECT_EQ(codigo, 0);
  const std::string segundo = aviso(errores);
  // The drives' free space is the host's: only when it moved by a GiB is a text new.
  const std::size_t nuevos = segundo == primero ? 0 : 1;
  EXPECT_EQ(peticiones().size(), 1u + nuevos) << segundo;
  EXPECT_EQ(correos(), 1 + static_cast<int>(nuevos));
  // Nothing more to clean: the journal is not written back, the same file with the same bytes.
  EXPECT_EQ(leer(journal_host), journal_antes);
  EXPECT_EQ(del_sistema("stat -c %i '" + journal_host + "'"), inodo_antes);
  EXPECT_EQ(json::parse(leer(datos_host() / "analisis.json")).size(), 2u);

  // A window open while the next run adds its analysis answers with it.
  prueba::Ventana v(std::vector<std::pair<std::string, std::string>>(entorno.begin(), entorno.end()));
  ASSERT_FALSE(v.token.empty());
  // One day later the same text goes out again.
  std::tie(codigo, errores) = correr(salidas, 1);
  EXPECT_EQ(codigo, 0) << errores;
  EXPECT_EQ(peticiones().size(), 2u + nuevos) << errores;
  EXPECT_EQ(correos(), 2 + static_cast<int>(nuevos));
  EXPECT_EQ(json::parse(leer(datos_host() / "analisis.json")).size(), 3u);

  auto [e1, ultimo] = v.orden("ultimo_analisis", json::object());
  ASSERT_EQ(e1, 200) << ultimo;
  EXPECT_NE(ultimo.find("F:\\\\"), std::string::npos) << ultimo.substr(0, 400);
  auto [e2, h] = v.orden("historial", json::object());
  ASSERT_EQ(e2, 200) << h;
  EXPECT_NE(h.find("(autom"), std::string::npos) << h.substr(0, 400);
  auto [e3, anteriores] = v.orden("analisis_anteriores", json::object());
  ASSERT_EQ(e3, 200);
  EXPECT_EQ(json::parse(anteriores).size(), 3u);

  // What the run moved comes back from the window's undo.
  auto [e4, deshecho] = v.orden("deshacer", {{"id", historial[0]["id"]}});
  EXPECT_EQ(e4, 200) << deshecho;
  EXPECT_EQ(leer(f / "dumps" / "app.dmp"), mb2);
}

TEST_F(SegundoPlano, NothingChosenTouchesOnlyStartUpAndLookOnlyCleansNothing) {
  escribir(f / "dumps" / "app.dmp", std::string(2 * 1'048'576, 'x'));
  ajustes({{"idioma", "es"}, {"seleccion", json::array()}, {"limpieza_auto", true}});
  escribir(datos_host() / "historial.json", "[]");
  auto manifiesto = [&] {
    return del_sistema("cd '" + datos_host().string() +
                       "' && find . -type f ! -name '*.lock' -print0 | sort -z | xargs -0 sha256sum");
  };
  auto [c0, e0] = correr();  // start-up's own files settle once
  const std::string antes = manifiesto();
  auto [codigo, errores] = correr();
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(manifiesto(), antes);
  EXPECT_EQ(aviso(errores), "") << errores;
  EXPECT_TRUE(fs::exists(f / "dumps" / "app.dmp"));

  // Look-only by policy: the analysis and the notification, no cleanup.
  ajustes({{"idioma", "es"},
           {"seleccion", {"F:\\"}},
           {"limpieza_auto", true},
           {"limpiar_semanal", {"F:\\dumps"}},
           {"aviso_libre_pct", 101}});
  escribir(raiz / "programdata" / "Quorvane" / "politica.json", R"({"solo_mirar": true})");
  const std::string historial = leer(datos_host() / "historial.json");
  std::tie(codigo, errores) = correr();
  EXPECT_EQ(codigo, 0);
  EXPECT_TRUE(fs::exists(f / "dumps" / "app.dmp"));
  EXPECT_EQ(papelera_propia(), "");
  EXPECT_EQ(leer(datos_host() / "historial.json"), historial);
  EXPECT_FALSE(fs::exists(datos_host() / "limpieza-semanal.json"));
  EXPECT_EQ(aviso(errores).rfind("Un disco se está quedando sin espacio | ", 0), 0u) << errores;
}

TEST_F(SegundoPlano, TheWeeklyCleanupEmptiesADueCacheOnceAndStampsIt) {
  escribir(f / "dumps" / "app.dmp", std::string(2 * 1'048'576, 'x'));
  ajustes({{"idioma", "es"},
           {"seleccion", {"f:\\"}},
           {"limpieza_auto", false},
           {"limpiar_semanal", {" f:\\DUMPS\\ ", "F:\\vacia"}}});
  escribir(datos_host() / "limpieza-semanal.json", "1.5");  // damaged: every cache is due
  const auto antes = static_cast<std::uint64_t>(std::time(nullptr));
  auto [codigo, errores] = correr();
  ASSERT_EQ(codigo, 0) << errores;
  EXPECT_FALSE(fs::exists(f / "dumps" / "app.dmp"));
  const auto h = json::parse(leer(datos_host() / "historial.json"));
  ASSERT_EQ(h.size(), 1u);
  const std::string titulo = h[0]["titulo"];
  EXPECT_NE(titulo.find(" (limpieza semanal)"), std::string::npos) << titulo;
  // Both stamped, the one where nothing was found too, under their keys as typed.
  const auto t = json::parse(leer(datos_host() / "limpieza-semanal.json"));
  ASSERT_EQ(t.size(), 2u) << t.dump();
  EXPECT_GE(t["f:\\DUMPS"].get<std::uint64_t>(), antes);
  EXPECT_GE(t["F:\\vacia"].get<std::uint64_t>(), antes);

  // Not due again the same day: a new dump stays.
  escribir(f / "dumps" / "nuevo.dmp", std::string(2 * 1'048'576, 'y'));
  std::tie(codigo, errores) = correr();
  EXPECT_TRUE(fs::exists(f / "dumps" / "nuevo.dmp"));
  EXPECT_EQ(json::parse(leer(datos_host() / "historial.json")).size(), 1u);
}

TEST_F(SegundoPlano, ARunStartedWhileAnotherHoldsTheLockEndsAtOnce) {
  ajustes({{"idioma", "es"}, {"seleccion", {"F:\\"}}, {"aviso_libre_pct", 101}});
  auto cerrojo = win::BloqueoArchivo::exclusivo(datos() + "\\segundo-plano.lock", false);
  ASSERT_TRUE(cerrojo);
  auto [codigo, errores] = correr();
  EXPECT_EQ(codigo, 0);
  EXPECT_FALSE(fs::exists(datos_host() / "analisis.json"));
  EXPECT_EQ(aviso(errores), "");
  EXPECT_NE(errores.find("otro análisis programado está en curso"), std::string::npos) << errores;
}

// In the process, with the shell the tests hand it: roots that all vanished
// still run the checks, and a hung analysis is stopped by the watchdog.
TEST_F(SegundoPlano, NoRootLeftAndAHungAnalysisStillEndWithTheNotification) {
  poner("QUORVANE_UNIDADES", entorno[0].second);
  win::reload_drive_map();
  app::PiezasSegundoPlano p;
  p.discos.inventario = [] { return std::vector<salud::PhysicalDisk>{}; };
  ajustes({{"idioma", "es"}, {"seleccion", {"F:\\ya no está"}}, {"aviso_libre_pct", 101}});
  {
    app::FakeShell shell;
    app::run_scheduled_analysis(shell, p);
    ASSERT_EQ(shell.avisos().size(), 1u);
    EXPECT_EQ(shell.avisos()[0].titulo, "Un disco se está quedando sin espacio");
    EXPECT_NE(shell.avisos()[0].cuerpo.find("F: tiene sólo "), std::string::npos) << shell.avisos()[0].cuerpo;
    const auto a = json::parse(leer(datos_host() / "analisis.json"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["raices"], json::array());
  }
  // A share that never answers: the places walk waits until told to stop.
  ajustes({{"idioma", "es"}, {"seleccion", {"F:\\"}}, {"aviso_libre_pct", 101}});
  p.vigia = std::chrono::milliseconds(200);
  p.corrida.places_walk = [](escaneo::ProgressRecord& progreso) {
    while (!progreso.cancelled() && !progreso.places_stop.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::vector<corrida::PlaceRuleResult>{};
  };
  app::FakeShell shell;
  app::run_scheduled_analysis(shell, p);
  EXPECT_EQ(shell.avisos().size(), 1u);
  const auto a = json::parse(leer(datos_host() / "analisis.json"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0]["cancelado"], true);
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
  win::reload_drive_map();
}

// A power cut at each hooked layer call of a run that cleans five items, in
// a child: every item is in its place or in the bin with its info file,
// never both, never neither; historial.json is the old
// file or a whole new one that keeps the old entry; the next run completes.
TEST_F(SegundoPlano, KilledAtEachLayerCallEachItemIsOnceAndTheJournalWhole) {
  poner("QUORVANE_UNIDADES", entorno[0].second);
  win::reload_drive_map();
  app::PiezasSegundoPlano p;
  // The disk check comes right before the cleanup: the calls made until then
  // are the analysis's saves, swept by their own tests.
  p.discos.inventario = [this] {
    std::ofstream(raiz / "antes_de_limpiar") << win::pruebas::llamadas_todas();
    return std::vector<salud::PhysicalDisk>{};
  };
  const std::vector<std::string> nombres{"a1.dmp", "a2.dmp", "a3.dmp", "a4.dmp", "a5.dmp"};
  lib::Accion vieja;
  vieja.id = 41;
  vieja.fecha = 1'700'000'000;
  vieja.titulo = "Anterior";
  vieja.tipo = "papelera";
  std::string historial_viejo;
  auto preparar = [&] {
    fs::remove_all(fs::path(home) / ".local/share/Trash");
    fs::remove_all(datos_host());
    fs::create_directories(datos_host());
    ajustes({{"idioma", "es"}, {"seleccion", {"F:\\"}}, {"limpieza_auto", true}});
    ASSERT_TRUE(lib::append_to_action_history(datos(), {vieja}));
    historial_viejo = leer(datos_host() / "historial.json");
    fs::remove_all(f / "dumps");
    for (const auto& n : nombres) escribir(f / "dumps" / n, std::string(2 * 1'048'576 + n[1], n[1]));
  };
  // One run in a child, killed at hooked call `n` (0: never); true when it was killed.
  auto correr_hijo = [&](std::uint64_t n) {
#ifdef _WIN32
    // Windows has no forked copy of a process: the sweep runs on Linux only.
    (void)n;
    ADD_FAILURE() << "a crash sweep needs fork(), which Windows does not have";
    return false;
#else
    const pid_t hijo = ::fork();
    if (hijo == 0) {
      win::pruebas::limpiar_fallos();
      if (n) win::pruebas::matar_en(n);
      app::FakeShell shell;
      app::run_scheduled_analysis(shell, p);
      if (!n) std::ofstream(raiz / "cuenta") << win::pruebas::llamadas_todas();
      ::_exit(0);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    if (WIFSIGNALED(estado)) return WTERMSIG(estado) == SIGKILL;
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    return false;
#endif
  };
  // In the bin: its info names it and its file is there (an info written
  // before a cut, beside an item still in place, is no bin entry).
  auto en_papelera = [&] {
    std::vector<bool> r;
    for (const auto& n : nombres) {
      bool esta = false;
      for (const auto& e : win::list_trash_entries())
        esta = esta || (e.original == "F:\\dumps\\" + n && fs::exists(fs::path(e.papelera) / "files" / e.nombre));
      r.push_back(esta);
    }
    return r;
  };

  preparar();
  ASSERT_FALSE(correr_hijo(0));
  ASSERT_EQ(en_papelera(), std::vector<bool>(5, true));
  std::uint64_t llamadas = 0, antes = 0;
  std::ifstream(raiz / "cuenta") >> llamadas;
  std::ifstream(raiz / "antes_de_limpiar") >> antes;
  ASSERT_GT(llamadas, antes + 10);  // five items to the bin and the journal
  // A few calls early: the analysis's threads need not end in the same order.
  // Each call is a whole run in a child: 16 of them every day, all in the
  // whole sweep.
  for (const std::uint64_t n : prueba::puntos_de_barrido(antes > 5 ? antes - 5 : 1, llamadas, 16)) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    preparar();
    if (!correr_hijo(n)) continue;  // the threads' calls come in another order: this run ended first
    const auto papelera = en_papelera();
    for (std::size_t k = 0; k < nombres.size(); ++k)
      EXPECT_NE(fs::exists(f / "dumps" / nombres[k]), papelera[k]) << nombres[k];
    const std::string h = leer(datos_host() / "historial.json");
    if (h != historial_viejo) {
      const auto j = json::parse(h, nullptr, false);
      ASSERT_TRUE(j.is_array()) << h;
      EXPECT_TRUE(std::any_of(j.begin(), j.end(), [](const json& a) { return a["titulo"] == "Anterior"; })) << h;
    }
    ASSERT_FALSE(correr_hijo(0));
    EXPECT_EQ(en_papelera(), std::vector<bool>(5, true));
    for (const auto& n2 : nombres) EXPECT_FALSE(fs::exists(f / "dumps" / n2));
  }
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
  win::reload_drive_map();
}

}  // namespace
