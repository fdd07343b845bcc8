// The scheduled run's messages, alert and notification, with every number
// worked out by hand from the byte counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "alertas/secretos.h"
#include "alertas/servidores.h"
#include "idioma/idioma.h"
#include "libre/mensajes.h"
#include "win/unidad_de_prueba.h"

namespace libre {
namespace {

// Sizes are built in binary units while the messages print them as GB and MB, so 5 * GIB reads as
// "5 GB" and a decimal 99,999,999,999 bytes as "93 GB".
constexpr std::uint64_t GIB = 1ull << 30, MIB = 1ull << 20;

// The language is shared by the whole process and a test may leave it in English, so it goes back
// to Spanish before each test. The suites below are aliases of this one fixture, which gives them
// separate names in the test listing.
struct Es : ::testing::Test {
  void SetUp() override { idioma::set_language("es"); }
};

// total comes before libre and both have the same type, so swapping them still compiles.
plataforma::Disco disco(std::string letra, std::string clase, std::uint64_t total, std::uint64_t libre) {
  plataforma::Disco d;
  d.letra = std::move(letra);
  d.clase = std::move(clase);
  d.total = total;
  d.libre = libre;
  return d;
}

// Keeps the order of the list and drops the kinds; a test that cares about the kind has to look at
// m.lista itself.
std::vector<std::string> textos(const RunMessages& m) {
  std::vector<std::string> r;
  for (const auto& x : m.lista) r.push_back(x.texto);
  return r;
}

using EspacioBajo = Es;
TEST_F(EspacioBajo, WholePercentBelowTheSettingOnFixedDrivesOnly) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    plataforma::Disco d;
    std::uint32_t pct;
    std::vector<std::string> esperado;
  };
  // The comparison with pct is strict: 999 of 10,000 is 9.99 % and low at 10, while 1,000 is
  // exactly 10 % and is not. Sizes are cut down to whole GiB, so 999 bytes read as 0 GB. In the
  // last row UINT64_MAX / 100 * 9 is just under 9 % of the total, and 1,660,206,966,633,859,644 /
  // 2^30 gives 1,546,188,226.
  const Caso casos[] = {
      {disco("C:", "fijo", 10'000, 999), 10, {"C: tiene sólo 0 GB libres."}},  // 9.99 %
      {disco("C:", "fijo", 10'000, 1'000), 10, {}},                            // exactly 10 %
      {disco("D:", "fijo", 1'000'000'000'000, 99'999'999'999), 10, {"D: tiene sólo 93 GB libres."}},
      {disco("E:", "extraible", 100, 0), 10, {}},
      {disco("N:", "red", 100, 0), 10, {}},
      {disco("F:", "fijo", 0, 0), 10, {}},
      {disco("C:", "fijo", 100, 0), 0, {}},                                  // 0 never finds a drive low
      {disco("C:", "fijo", 100, 100), 101, {"C: tiene sólo 0 GB libres."}},  // 100 % is below 101
      // libre * 100 past 64 bits: 100 %, not the wrapped 99.
      {disco("C:", "fijo", MAX, MAX), 100, {}},
      {disco("C:", "fijo", MAX, MAX / 100 * 9), 10, {"C: tiene sólo 1546188226 GB libres."}},
  };
  for (const auto& k : casos) {
    RunMessages m;
    check_low_space(m, {k.d}, k.pct);
    EXPECT_EQ(textos(m), k.esperado) << k.d.letra << " " << k.d.libre << "/" << k.d.total << " " << k.pct;
    // The flag has to agree with the list in both directions, so a drive that is passed over may
    // not raise it either.
    EXPECT_EQ(m.espacio, !k.esperado.empty());
    for (const auto& x : m.lista) EXPECT_EQ(x.tipo, AlertKind::espacio);
  }
  // Drive order is kept.
  RunMessages m;
  // At a setting of 5, D: (1 %) and the fixed C: (2 %) are reported. The cloud drive at 1 % is
  // passed over for its clase, even though it shares the letter C:.
  check_low_space(m, {disco("D:", "fijo", 100, 1), disco("C:", "nube", 100, 1), disco("C:", "fijo", 100, 2)}, 5);
  EXPECT_EQ(textos(m), (std::vector<std::string>{"D: tiene sólo 0 GB libres.", "C: tiene sólo 0 GB libres."}));
}

// The verdict is filled in even when estado is "bien", so a message for a healthy report would
// show that judge_disk went by the text instead of the state.
salud::HealthReport informe(std::string medio, std::optional<std::int32_t> t, std::optional<std::int32_t> aviso = {},
                            std::string estado = "bien") {
  salud::HealthReport r;
  r.modelo = "Disco X";
  r.medio = std::move(medio);
  r.temperatura = t;
  r.temperatura_aviso = aviso;
  r.estado = std::move(estado);
  r.veredicto = "Este disco está fallando.";
  r.veredicto_en = "This disk is failing.";
  return r;
}

// Rebuilds the sentence from the temperature and the limit that should have applied, so a fallback
// to the wrong limit fails on the text too.
std::string calor(int t, int aviso) {
  return "Disco X está a " + std::to_string(t) + " °C (aviso a " + std::to_string(aviso) +
         " °C): revisa la ventilación o que no esté tapado.";
}

using Discos = Es;
TEST_F(Discos, HeatThenReasonsOrAFailingVerdict) {
  struct Caso {
    const char* nombre;
    salud::HealthReport r;
    std::vector<std::string> empeoro;
    std::vector<std::pair<AlertKind, std::string>> esperado;
  };
  // The limit is 55 °C for a medio of exactly "HDD" and 70 for the others here, "hdd" and the
  // empty one included, and reaching it is enough. The disk's own aviso replaces it when it is in
  // range: 40 and 60 are taken, 35 and 120 are ignored. So an HDD at 45 °C with an aviso of 40
  // warns, and an SSD at 69 °C with an aviso of 35 stays quiet because 70 applies.
  const Caso casos[] = {
      {"HDD a 55", informe("HDD", 55), {}, {{AlertKind::calor, calor(55, 55)}}},
      {"HDD a 54", informe("HDD", 54), {}, {}},
      {"hdd no es HDD", informe("hdd", 55), {}, {}},
      {"SSD a 69", informe("SSD", 69), {}, {}},
      {"SSD a 70", informe("SSD", 70), {}, {{AlertKind::calor, calor(70, 70)}}},
      {"aviso 35 fuera de rango", informe("SSD", 69, 35), {}, {}},
      {"aviso 120 fuera de rango", informe("", 70, 120), {}, {{AlertKind::calor, calor(70, 70)}}},
      {"aviso 60", informe("SSD", 60, 60), {}, {{AlertKind::calor, calor(60, 60)}}},
      {"aviso 99 y 40 en el borde", informe("HDD", 45, 40), {}, {{AlertKind::calor, calor(45, 40)}}},
      {"bajo cero", informe("SSD", -5, 40), {}, {}},
      {"sin temperatura", informe("HDD", std::nullopt), {}, {}},
      {"falla", informe("SSD", 30, {}, "falla"), {}, {{AlertKind::salud, "Disco X: Este disco está fallando."}}},
      {"los motivos ganan al veredicto",
       informe("SSD", 30, {}, "falla"),
       {"más sectores reasignados", "menos reserva"},
       {{AlertKind::salud, "Disco X: más sectores reasignados, menos reserva. Haz una copia de lo importante."}}},
      {"caliente y peor: el calor primero",
       informe("HDD", 60),
       {"más errores"},
       {{AlertKind::calor, calor(60, 55)},
        {AlertKind::salud, "Disco X: más errores. Haz una copia de lo importante."}}},
  };
  for (const auto& k : casos) {
    RunMessages m;
    judge_disk(m, k.r, k.empeoro);
    // Kind and text are compared as an ordered list, which is what proves that heat comes before
    // the health message when one disk has both.
    std::vector<std::pair<AlertKind, std::string>> got;
    for (const auto& x : m.lista) got.emplace_back(x.tipo, x.texto);
    EXPECT_EQ(got, k.esperado) << k.nombre;
    EXPECT_EQ(m.atencion, !k.esperado.empty()) << k.nombre;
    // judge_disk may raise atencion alone; the other two flags belong to check_low_space and
    // check_growth.
    EXPECT_FALSE(m.espacio || m.crecimiento);
  }
}

TEST_F(Discos, AReportThatFailsIsSkippedAndOnlyBuiltOnesReachTheHistory) {
  PiezasDiscos p;
  // These pieces stand in for the real disk queries. The numbers 0, 4 and 7 leave gaps, so using
  // the position in the list in place of numero would ask for the wrong disk.
  p.inventario = [] {
    std::vector<salud::PhysicalDisk> d(3);
    d[0].numero = 0;
    d[1].numero = 4;
    d[2].numero = 7;
    return d;
  };
  p.informe = [](std::uint32_t n) -> std::optional<salud::HealthReport> {
    if (n == 4) return std::nullopt;
    // Disk 0 is one degree over the HDD limit of 55 and warns through its heat. Disk 7 is cool, so
    // its message can come from the history alone.
    auto r = informe("HDD", n == 0 ? 56 : 20);
    r.modelo = "D" + std::to_string(n);
    r.numero = n;
    return r;
  };
  std::vector<std::uint32_t> historia;
  // The strings returned here become the reasons in the health message: "peor" for disk 7, none
  // for disk 0. Recording the number shows that disk 4, which has no report, does not get this
  // far.
  p.historial = [&](const salud::HealthReport& r) {
    historia.push_back(r.numero);
    return r.numero == 7 ? std::vector<std::string>{"peor"} : std::vector<std::string>{};
  };
  RunMessages m;
  check_disks(m, "T:\\datos", p);
  EXPECT_EQ(historia, (std::vector<std::uint32_t>{0, 7}));
  EXPECT_EQ(textos(m),
            (std::vector<std::string>{"D0 está a 56 °C (aviso a 55 °C): revisa la ventilación o que no esté tapado.",
                                      "D7: peor. Haz una copia de lo importante."}));
}

using Crece = Es;
TEST_F(Crece, TheFirstFolderAboveTheSettingAlone) {
  prueba::UnidadDePrueba u;
  std::filesystem::create_directories(u.h("datos/fotos"));
  // Writes a snapshot under the id of its analysis, for example datos/fotos/2.json, which is where
  // check_growth finds it.
  auto foto = [&](int id, std::vector<std::pair<std::string, std::uint64_t>> c) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& [r, b] : c) a.push_back({{"ruta", r}, {"bytes", b}});
    u.escribir("datos/fotos/" + std::to_string(id) + ".json", a.dump());
  };
  // The date grows with the id and the root stays the same, so analysis 1 can serve as the earlier
  // partner of 2, and 3 as that of 4.
  auto reg = [](std::uint64_t id) {
    corrida::Registro r;
    r.id = id;
    r.fecha = id * 100;
    r.raices.push_back({"C:\\", 0, 0});
    return r;
  };
  // Shrunk by 40 GiB (largest change, never counts), grew 30 GiB and 12 GiB.
  foto(1, {{"C:\\Juegos", 50 * GIB}, {"C:\\Videos", 10 * GIB}, {"C:\\Fotos", 10 * GIB}, {"C:\\Poco", GIB}});
  foto(2, {{"C:\\Juegos", 10 * GIB}, {"C:\\Videos", 40 * GIB}, {"C:\\Fotos", 22 * GIB}, {"C:\\Poco", GIB + 300 * MIB}});
  const std::vector<corrida::Registro> analisis{reg(2), reg(1)};
  RunMessages m;
  // Videos (+30 GiB) and Fotos (+12 GiB) both pass the 5 GiB setting, yet a single message comes
  // out, for the larger growth.
  check_growth(m, u.w("datos"), analisis, 2, 5);
  EXPECT_EQ(textos(m), (std::vector<std::string>{"C:\\Videos creció 30 GB."}));
  EXPECT_TRUE(m.crecimiento);
  m = {};
  check_growth(m, u.w("datos"), analisis, 2, 11);
  EXPECT_EQ(textos(m), (std::vector<std::string>{"C:\\Videos creció 30 GB."}));
  m = {};
  check_growth(m, u.w("datos"), analisis, 2, 30);  // 30 GiB is not more than 30
  EXPECT_TRUE(m.lista.empty());
  m = {};
  // Poco goes from 1,324 MiB to 1,624 MiB. With a setting of 0 those 300 MiB are enough for a
  // message, whose size is cut down to 0 GB. Nueva stays at 0 bytes and is no growth.
  foto(3, {{"C:\\Poco", GIB + 300 * MIB}, {"C:\\Nueva", 0}});
  foto(4, {{"C:\\Poco", GIB + 600 * MIB}, {"C:\\Nueva", 0}});
  check_growth(m, u.w("datos"), {reg(4), reg(3)}, 4, 0);
  EXPECT_EQ(textos(m), (std::vector<std::string>{"C:\\Poco creció 0 GB."}));
  m = {};
  // The setting has to be turned into bytes in 64 bits: 4,294,967,295 GiB is about 4.6e18 bytes,
  // which fits. In 32 bits the product would wrap to 3 GiB and let the growth of Videos through.
  check_growth(m, u.w("datos"), analisis, 2, std::numeric_limits<std::uint32_t>::max());
  check_growth(m, u.w("datos"), analisis, 9, 0);  // no such analysis
  EXPECT_TRUE(m.lista.empty());
  EXPECT_FALSE(m.crecimiento);
}

// Goes through add rather than filling lista by hand, so whatever else add keeps stays in step
// with the list. The parameter is taken by value because its texts are moved out.
RunMessages con(std::vector<std::pair<AlertKind, std::string>> l) {
  RunMessages m;
  for (auto& [k, t] : l) m.add(k, std::move(t));
  return m;
}

using Aviso = Es;
TEST_F(Aviso, TitleScreenTextAndButton) {
  using B = std::optional<std::pair<std::string, std::string>>;
  // Label and target screen of the button. In the table it appears with 2, 3 and 5 GiB to free and
  // is absent below 1 GiB. Its target stays "sugerencias" even when the notification itself opens
  // "discos".
  const B ver = std::pair<std::string, std::string>{"Ver qué liberar", "sugerencias"};
  const std::string hay5 = "Quorvane terminó el análisis programado: hay 5 GB que se pueden liberar sin riesgo.";
  const std::string limpio = "Se mandaron 3 MB a la papelera (limpieza automática).";
  struct Caso {
    const char* nombre;
    RunMessages m;
    std::uint64_t seguro;
    std::optional<RunNotification> esperado;
  };
  // A disk needing attention takes the title and the screen first, then low space, then growth,
  // whatever the order of the messages. With a cleanup alone, 3 GiB to free takes the title while
  // the text stays the cleanup's. With no messages the space must reach 5 * 1,073,741,824 =
  // 5,368,709,120 bytes, or there is no notification.
  const Caso casos[] = {
      {"nada y 5 GiB menos un byte", {}, 5'368'709'119, std::nullopt},
      {"nada y 5 GiB",
       {},
       5'368'709'120,
       RunNotification{"Hay 5 GB para liberar sin riesgo", hay5, "sugerencias", ver}},
      {"solo la limpieza, menos de 1 GiB", con({{AlertKind::limpieza, limpio}}), GIB - 1,
       RunNotification{"Limpieza automática hecha", limpio, "historial", std::nullopt}},
      {"solo la limpieza, 3 GiB", con({{AlertKind::limpieza, limpio}}), 3 * GIB,
       RunNotification{"Hay 3 GB para liberar sin riesgo", limpio, "sugerencias", ver}},
      {"espacio", con({{AlertKind::crecimiento, "a"}, {AlertKind::espacio, "b"}}), 0,
       RunNotification{"Un disco se está quedando sin espacio", "a b", "sugerencias", std::nullopt}},
      {"atención gana", con({{AlertKind::espacio, "a"}, {AlertKind::salud, "b"}, {AlertKind::limpieza, "c"}}), 2 * GIB,
       RunNotification{"Un disco necesita atención", "a b c", "discos", ver}},
      {"calor", con({{AlertKind::calor, "a"}}), 0,
       RunNotification{"Un disco necesita atención", "a", "discos", std::nullopt}},
      {"crecimiento", con({{AlertKind::crecimiento, "a"}}), 0,
       RunNotification{"Una carpeta creció mucho", "a", "evolucion", std::nullopt}},
  };
  for (const auto& k : casos) EXPECT_EQ(choose_run_notification(k.m, k.seguro), k.esperado) << k.nombre;

  RunMessages m;
  add_cleanup_message(m, 0);
  EXPECT_TRUE(m.lista.empty());
  // One byte short of 4 MiB still reads as 3 MB, because the size is cut down and not rounded.
  add_cleanup_message(m, 3 * MIB + MIB - 1);
  EXPECT_EQ(textos(m), (std::vector<std::string>{limpio}));
  // A cleanup is news and not a warning, so it leaves all three flags clear.
  EXPECT_FALSE(m.atencion || m.espacio || m.crecimiento);
}

TEST_F(Aviso, EnglishTwins) {
  // Overrides the Spanish set by SetUp. It has to come before the checks, since they put finished
  // text in the list.
  idioma::set_language("en");
  RunMessages m;
  check_low_space(m, {disco("C:", "fijo", 100 * GIB, 2 * GIB)}, 10);
  add_cleanup_message(m, 5 * MIB);
  EXPECT_EQ(choose_run_notification(m, 0),
            (RunNotification{"A drive is running out of space",
                             "C: has only 2 GB free. 5 MB were sent to the Recycle Bin (automatic cleanup).",
                             "sugerencias", std::nullopt}));
  EXPECT_EQ(alert_title({AlertKind::crecimiento}), "A folder grew a lot");
}

TEST_F(Aviso, AlertTitles) {
  // Growth is listed first in the mixed cases, so a title taken from the first kind would fail.
  const std::pair<std::vector<AlertKind>, std::string> casos[] = {
      {{AlertKind::crecimiento, AlertKind::espacio}, "Un disco se está quedando sin espacio"},
      {{AlertKind::crecimiento, AlertKind::espacio, AlertKind::calor}, "Un disco necesita atención"},
      {{AlertKind::salud}, "Un disco necesita atención"},
      {{AlertKind::crecimiento}, "Una carpeta creció mucho"},
  };
  for (const auto& [tipos, titulo] : casos) EXPECT_EQ(alert_title(tipos), titulo);
}

// The alert against a loopback Bot API: the kinds switched on, once a day,
// titled by what is left.
TEST_F(Aviso, TheKindsSwitchedOnGoOutOnceADay) {
  prueba::CarpetaAlertas c;
  prueba::Autoridad ca;
  prueba::Servidor bot("servidor_bot.py", "'" + ca.cert() + "' '" + ca.key() + "'");
  bot.poner("respuesta.json", R"({"estado":200,"tipo":"application/json","hex":"7b226f6b223a747275657d"})");
  // The token has to be stored before the first send, in the same data folder that send_run_alerts
  // is given. A result that converts to true stops the test here.
  ASSERT_FALSE(
      alertas::protect_secret_dpapi(c.datos(), alertas::kSecretoToken, "123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  alertas::AlertSettings a;
  // Telegram is the one channel this test switches on, and the first send is expected to give a
  // single result.
  a.telegram = true;
  a.telegram_chat = "-100123";
  a.avisar_espacio = false;
  a.avisar_crecimiento = true;
  // Points the Bot API at the loopback server's port and hands over the certificate authority made
  // for this test.
  const alertas::Salidas s{{"https://127.0.0.1:" + std::to_string(bot.puerto), ca.ca()}, ""};
  // A line of the log is a JSON request whose cuerpo is itself JSON held in a string, hence the
  // two parses to reach the text. The log keeps growing, so later counts include the earlier
  // sends.
  auto enviados = [&] {
    std::vector<std::string> r;
    std::istringstream f(bot.archivo("peticiones"));
    for (std::string l; std::getline(f, l);)
      r.push_back(nlohmann::json::parse(nlohmann::json::parse(l)["cuerpo"].get<std::string>())["text"]);
    return r;
  };

  // Space off, cleanup never: the growth alone goes out.
  auto m = con({{AlertKind::espacio, "C: tiene sólo 1 GB libres."},
                {AlertKind::crecimiento, "C:\\x creció 9 GB."},
                {AlertKind::limpieza, "Se mandaron 1 MB a la papelera (limpieza automática)."}});
  auto r = send_run_alerts(m, c.datos(), a, s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].ok) << r[0].error;
  EXPECT_EQ(enviados(), (std::vector<std::string>{"Quorvane: Una carpeta creció mucho\n\n\u2022 C:\\x creció 9 GB."}));
  // The same day again: nothing goes and nothing is asked.
  EXPECT_TRUE(send_run_alerts(m, c.datos(), a, s).empty());
  EXPECT_EQ(enviados().size(), 1u);
  // Heat joins it: the title follows what is left, the growth held back.
  m.add(AlertKind::calor, "Disco X está a 60 °C.");
  // The space message was held back by its switch in the first call, so it does not count as sent
  // and can go now. Growth did go out and waits for another day; the heat among the rest decides
  // the title.
  a.avisar_espacio = true;
  r = send_run_alerts(m, c.datos(), a, s);
  ASSERT_EQ(enviados().size(), 2u);
  EXPECT_EQ(enviados()[1],
            "Quorvane: Un disco necesita atención\n\n\u2022 C: tiene sólo 1 GB libres.\n\u2022 Disco X está a 60 °C.");
  // Only a cleanup message: nothing at all.
  EXPECT_TRUE(send_run_alerts(con({{AlertKind::limpieza, "z"}}), c.datos(), a, s).empty());
  // The log is counted as well as the empty result, in case a request left without being reported.
  EXPECT_EQ(enviados().size(), 2u);
}

}  // namespace
}  // namespace libre
