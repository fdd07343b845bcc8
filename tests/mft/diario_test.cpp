// The change-journal catch-up on real NTFS images: the journal file is
// written from what really changed between two copies of an image, and the
// merge of the catch-up into the saved copy must equal a fresh whole read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "imagenes.h"
#include "mft/copia.h"
#include "mft/diario.h"
#include "mft/tabla.h"
#include "mft/ubicar.h"
#include "tools/diario/diario_usn.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/volumen.h"
#include "comun/orden.h"

namespace {

using mft::VolumeTableRecord;

const char* const BASE_MANIFIESTO =
    "d\tDocs\nf\tDocs/a.txt\t100\nf\tDocs/b.bin\t70000\nd\tDocs/Sub\nf\tDocs/Sub/c.txt\t10\n"
    "f\tviejo.txt\t5\nd\tMuchos\nm\tMuchos\t40\t600\nj\tEnlace\tDocs\n";

std::vector<VolumeTableRecord> ordenados(std::vector<VolumeTableRecord> v) {
  auto clave = [](const VolumeTableRecord& r) {
    return std::tie(r.record_number, r.extra_link, r.parent_number, r.name, r.size, r.allocated, r.modified, r.created,
                    r.attributes, r.directory, r.name_surrogate);
  };
  std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return clave(a) < clave(b); });
  return v;
}

mft::Registros leer_entera(char l) {
  std::atomic<bool> no{false};
  auto r = mft::read_volume_table(l, no, nullptr);
  EXPECT_TRUE(mft::ok(r));
  return mft::ok(r) ? std::get<0>(r) : mft::Registros{};
}

// Every folder's children as the walk asks for them, against the table of a
// whole read (a table read in place gives them from the copy's lists).
void mismos_hijos(const mft::VolumeTable& t, const mft::Registros& entera) {
  const mft::VolumeTable e(entera);
  std::set<std::uint64_t> numeros{0, 5, 199'999};
  for (const auto& r : entera) {
    numeros.insert(r.record_number);
    numeros.insert(r.parent_number);
  }
  for (auto n : numeros) {
    std::vector<VolumeTableRecord> a, b;
    t.children(n, a);
    e.children(n, b);
    EXPECT_EQ(ordenados(a), ordenados(b)) << "children of " << n;
  }
}

// One image mapped as N:, its journal file, and the copies' base folder.
class Diario : public ::testing::Test {
 protected:
  explicit Diario(unsigned cluster = 4096, std::uint64_t mb = 24, const char* manifiesto = BASE_MANIFIESTO)
      : img(prueba::Imagen::crear(512, cluster, mb, manifiesto)) {}
  prueba::Imagen img;
  prueba::DiarioUsn diario;
  std::string base;
  std::atomic<bool> cancelar{false};

  void SetUp() override {
    img.mapear('N');
    base = "C:" + img.carpeta + "/datos";
    std::replace(base.begin(), base.end(), '/', '\\');
    diario.escribir(img.imagen);
  }
  void TearDown() override {
    mft::wait_cache_savers();
    win::set_device_hook_for_test(nullptr);
    win::set_monotonic_clock_for_test(nullptr);
    prueba::quitar_variable("QUORVANE_TRAZA");
  }

  // A whole read saved as the copy, as the first analysis leaves it.
  mft::SavedCopyState primera_lectura() {
    auto r = mft::read_volume_or_journal('n', std::nullopt, cancelar, nullptr);
    EXPECT_TRUE(mft::ok(r));
    auto& w = std::get<mft::WholeRead>(std::get<0>(r));
    EXPECT_TRUE(w.journal.has_value());
    auto t = mft::collect_volume_results(base, 'N', std::nullopt, mft::entry_from_read(std::get<0>(r)), nullptr);
    EXPECT_TRUE(t);
    mft::wait_cache_savers();
    auto s = mft::load_journal_state(base, false, 'N');
    EXPECT_TRUE(s.has_value());
    return s.value_or(mft::SavedCopyState{});
  }

  // Applies a change script to the image and writes the matching journal.
  void cambiar(const std::string& guion) {
    std::string viejo = img.carpeta + "/viejo.img";
    ASSERT_EQ(prueba::ejecutar("cp '" + img.imagen + "' '" + viejo + "'"), 0);
    std::ofstream(img.carpeta + "/cambios.txt") << guion;
    ASSERT_EQ(prueba::ejecutar(std::string(QUORVANE_BIN_DIR) + "/generar_ntfs '" + img.imagen + "' '" + img.carpeta +
                               "/cambios.txt' '" + img.carpeta + "/tras.txt'"),
              0);
    diario.cambios_entre(viejo, img.imagen);
    diario.escribir(img.imagen);
  }

  mft::Leido<mft::VolumeReadResult> ponerse_al_dia(const mft::SavedCopyState& s,
                                                   const mft::VolumeProgress& p = nullptr) {
    return mft::read_volume_or_journal('N', s.journal, cancelar, p);
  }
  // The catch-up with tracing on, and what it traced.
  std::pair<mft::Leido<mft::VolumeReadResult>, std::string> con_traza(const mft::SavedCopyState& s) {
    prueba::poner_variable("QUORVANE_TRAZA", "1");
    testing::internal::CaptureStderr();
    auto r = ponerse_al_dia(s);
    return {std::move(r), testing::internal::GetCapturedStderr()};
  }
};

struct Guion {
  const char* nombre;
  const char* cambios;
};

class Diferencial : public Diario, public ::testing::WithParamInterface<Guion> {};

TEST_P(Diferencial, MergeOfTheCatchUpEqualsAFreshWholeRead) {
  auto s = primera_lectura();
  const auto antes = leer_entera('N');
  cambiar(GetParam().cambios);
  auto r = ponerse_al_dia(s);
  ASSERT_TRUE(mft::ok(r));
  auto* c = std::get_if<mft::CatchUp>(&std::get<0>(r));
  ASSERT_NE(c, nullptr) << "fell back to a whole read";
  EXPECT_GT(c->journal_changed, 0u);
  EXPECT_EQ(c->journal.next_usn, diario.datos.next_usn);
  mft::IncrementalNote nota;
  auto t = mft::collect_volume_results(base, 'N', s, mft::entry_from_read(std::get<0>(r)), &nota);
  ASSERT_TRUE(t);
  const auto entera = leer_entera('N');
  const auto fresca = ordenados(entera);
  EXPECT_NE(ordenados(antes), fresca);
  EXPECT_NE(t->in_place(), nullptr) << "not read in place from the copy";
  mismos_hijos(*t, entera);
  EXPECT_EQ(t->size(), fresca.size());
  EXPECT_EQ(ordenados(t->records()), fresca);
  ASSERT_TRUE(nota.get());
  EXPECT_EQ(nota.get()->cambios, c->journal_changed);
  EXPECT_EQ(nota.get()->desde, s.read_time);
  // The new copy holds the merged table by record number, each number's
  // records in the table's order.
  mft::wait_cache_savers();
  auto copia = mft::read_journal_table(base, 'N');
  ASSERT_TRUE(copia);
  auto por_numero = t->records().to_vector();
  std::stable_sort(por_numero.begin(), por_numero.end(),
                   [](const auto& a, const auto& b) { return a.record_number < b.record_number; });
  EXPECT_TRUE(copia->records == por_numero);
  EXPECT_EQ(copia->state.journal, c->journal);
  // The file under the table's view was patched in place: what the view
  // still reads is untouched.
  mismos_hijos(*t, entera);
  // The patched copy's children lists, read in place by the next catch-up.
  auto s2 = mft::load_journal_state(base, false, 'N');
  ASSERT_TRUE(s2);
  auto r2 = ponerse_al_dia(*s2);
  ASSERT_TRUE(mft::ok(r2));
  ASSERT_TRUE(std::holds_alternative<mft::CatchUp>(std::get<0>(r2)));
  auto t2 = mft::collect_volume_results(base, 'N', *s2, mft::entry_from_read(std::get<0>(r2)), nullptr);
  ASSERT_TRUE(t2);
  EXPECT_NE(t2->in_place(), nullptr);
  mismos_hijos(*t2, entera);
}

INSTANTIATE_TEST_SUITE_P(
    Cambios, Diferencial,
    ::testing::Values(Guion{"crear", "f\tDocs/nuevo.txt\t3000\nd\tNueva\nf\tNueva/x.bin\t9000\n"},
                      Guion{"borrar", "x\tDocs/a.txt\nx\tDocs/Sub/c.txt\nx\tDocs/Sub\n"},
                      Guion{"renombrar", "l\tDocs/otro.txt\tviejo.txt\nx\tviejo.txt\n"},
                      Guion{"reutilizar", "x\tviejo.txt\nf\treusa.txt\t77\n"},
                      Guion{"enlace_tocado", "t\tEnlace\t1600000000\t1500000000\nf\tDocs/e.txt\t1\n"},
                      Guion{"crecer", "x\tDocs/b.bin\nf\tDocs/b.bin\t900000\nt\tDocs/a.txt\t1600000000\t1500000000\n"}),
    [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(Diario, RecordNumberReuseIsRereadUnderItsNewReference) {
  auto s = primera_lectura();
  cambiar("x\tviejo.txt\nf\treusa.txt\t77\n");
  auto r = ponerse_al_dia(s);
  ASSERT_TRUE(mft::ok(r));
  const auto& c = std::get<mft::CatchUp>(std::get<0>(r));
  auto reusa = std::find_if(c.records.begin(), c.records.end(), [](const auto& x) { return x.name == "reusa.txt"; });
  ASSERT_NE(reusa, c.records.end());
  auto viejo = std::find_if(s.journal.journal_id ? c.records.begin() : c.records.end(), c.records.end(),
                            [](const auto& x) { return x.name == "viejo.txt"; });
  EXPECT_EQ(viejo, c.records.end());
  // Either the number was reused (one changed number) or a new one taken; both merge right (above).
  EXPECT_NE(std::find(c.changed.begin(), c.changed.end(), reusa->record_number), c.changed.end());
}

TEST_F(Diario, NoChangeRereadsTheSystemRecordsOnly) {
  auto s = primera_lectura();
  diario.datos.next_usn = s.journal.next_usn;
  diario.escribir(img.imagen);
  auto r = ponerse_al_dia(s);
  ASSERT_TRUE(mft::ok(r));
  const auto& c = std::get<mft::CatchUp>(std::get<0>(r));
  EXPECT_EQ(c.journal_changed, 0u);
  EXPECT_EQ(c.changed, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(c.journal.next_usn, s.journal.next_usn);
  for (const auto& x : c.records) EXPECT_LE(x.record_number, 10u);
  auto t = mft::collect_volume_results(base, 'N', s, mft::entry_from_read(std::get<0>(r)), nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(ordenados(t->records()), ordenados(leer_entera('N')));
}

TEST_F(Diario, CreatedAndDeletedBetweenReadsIsListedButNotReread) {
  auto s = primera_lectura();
  diario.agregar((std::uint64_t(3) << 48) | 900, win::kUsnReasonFileCreate);
  diario.agregar((std::uint64_t(3) << 48) | 900, win::kUsnReasonFileDelete | win::kUsnReasonClose);
  diario.escribir(img.imagen);
  auto r = ponerse_al_dia(s);
  const auto& c = std::get<mft::CatchUp>(std::get<0>(r));
  EXPECT_EQ(c.journal_changed, 1u);
  EXPECT_EQ(c.changed.front(), 900u);
  for (const auto& x : c.records) EXPECT_NE(x.record_number, 900u);
}

// Every reason to distrust the saved position costs one whole read with a
// fresh position, and says why in the trace.
struct Motivo {
  const char* nombre;
  void (*romper)(prueba::DiarioUsn&, mft::SavedCopyState&);
  const char* traza;
};

class Rechazo : public Diario, public ::testing::WithParamInterface<Motivo> {};

TEST_P(Rechazo, FallsBackToAWholeReadWithAFreshPosition) {
  auto s = primera_lectura();
  diario.agregar((std::uint64_t(1) << 48) | 64, win::kUsnReasonDataOverwrite);
  GetParam().romper(diario, s);
  diario.escribir(img.imagen);
  auto [r, err] = con_traza(s);
  ASSERT_TRUE(mft::ok(r));
  auto* w = std::get_if<mft::WholeRead>(&std::get<0>(r));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ordenados(w->records), ordenados(leer_entera('N')));
  ASSERT_TRUE(w->journal);
  EXPECT_EQ(w->journal->journal_id, diario.datos.journal_id);
  EXPECT_EQ(w->journal->next_usn, mft::fresh_next_usn(diario.datos.first_usn, diario.datos.next_usn));
  EXPECT_NE(err.find("diario: se lee la tabla entera ("), std::string::npos) << err;
  EXPECT_NE(err.find(std::string(GetParam().traza) + ")"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Motivos, Rechazo,
    ::testing::Values(
        Motivo{"otro_volumen", [](prueba::DiarioUsn&, mft::SavedCopyState& s) { s.journal.volume_serial ^= 1; },
               "es otro volumen"},
        Motivo{"reinicio", [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.datos.journal_id += 1; },
               "el diario se reinició"},
        Motivo{"desborde",
               [](prueba::DiarioUsn& d, mft::SavedCopyState& s) { d.datos.first_usn = s.journal.next_usn + 8; },
               "el diario se desbordó"},
        Motivo{"posicion",
               [](prueba::DiarioUsn&, mft::SavedCopyState& s) { s.journal.next_usn = (std::int64_t(1) << 40); },
               "posición fuera del diario"},
        Motivo{"largo", [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.registros[0] = 12; },
               "registro del diario con largo 12"},
        Motivo{"version", [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.registros[4] = 3; },
               "registro del diario versión 3"},
        Motivo{"incoherente",
               [](prueba::DiarioUsn& d, mft::SavedCopyState&) {
                 d.agregar(70, win::kUsnReasonClose);
                 std::memset(d.registros.data() + d.registros.size() - 64 + 24, 0, 8);  // USN 0 after a later one
               },
               "registro del diario incoherente"},
        Motivo{"cortado",
               [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.registros.resize(d.registros.size() + 2, '\0'); },
               "registro del diario cortado"},
        Motivo{"imposible",
               [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.agregar(200'000'001, win::kUsnReasonFileDelete); },
               "registro 200000001 imposible"},
        Motivo{"no_avanza", [](prueba::DiarioUsn& d, mft::SavedCopyState&) { d.datos.next_usn -= 64; },
               "el diario no avanza"}),
    [](const auto& i) { return std::string(i.param.nombre); });

// A batch answer the journal itself cannot give: through a device that
// answers FSCTL_READ_USN_JOURNAL with fixed bytes.
struct Tanda {
  const char* nombre;
  std::string respuesta;
  const char* traza;
};

std::string tanda_de(std::int64_t siguiente) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(char(std::uint64_t(siguiente) >> (8 * i)));
  return s;
}

class TandaMala : public Diario, public ::testing::WithParamInterface<Tanda> {};

TEST_P(TandaMala, EndsTheCatchUpWithAWholeRead) {
  auto s = primera_lectura();
  diario.agregar(64, win::kUsnReasonClose);
  diario.escribir(img.imagen);
  const std::string respuesta = GetParam().respuesta;
  win::set_device_hook_for_test([respuesta](std::string_view, win::Resultado<std::unique_ptr<win::Dispositivo>> a)
                                    -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
    if (!a) return a;
    auto f = std::make_unique<win::DispositivoConFallos>(std::move(*a));
    f->ioctls.push_back({win::kFsctlReadUsnJournal, {win::kErrorSuccess, respuesta}});
    return std::unique_ptr<win::Dispositivo>(std::move(f));
  });
  auto [r, err] = con_traza(s);
  ASSERT_TRUE(mft::ok(r));
  EXPECT_TRUE(std::holds_alternative<mft::WholeRead>(std::get<0>(r)));
  EXPECT_NE(err.find(GetParam().traza), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Tandas, TandaMala,
                         ::testing::Values(Tanda{"sin_cabecera", "1234", "tanda del diario sin cabecera"},
                                           Tanda{"atras", tanda_de(-5), "el diario volvió para atrás"},
                                           Tanda{"termina", tanda_de(0), "el diario terminó antes de lo esperado"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(Diario, ShortJournalAnswerMeansAWholeReadWithoutPositionAndNoTrace) {
  auto s = primera_lectura();
  win::set_device_hook_for_test(
      [](std::string_view,
         win::Resultado<std::unique_ptr<win::Dispositivo>> a) -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
        if (!a) return a;
        auto f = std::make_unique<win::DispositivoConFallos>(std::move(*a));
        f->ioctls.push_back({win::kFsctlQueryUsnJournal, {win::kErrorSuccess, std::string(40, '\0')}});
        return std::unique_ptr<win::Dispositivo>(std::move(f));
      });
  auto [r, err] = con_traza(s);
  EXPECT_EQ(err, "");
  auto& w = std::get<mft::WholeRead>(std::get<0>(r));
  EXPECT_FALSE(w.journal);
}

TEST_F(Diario, TooManyChangesIsTracedWithTheRecordsReadThenReadWhole) {
  auto s = primera_lectura();
  for (std::uint64_t i = 0; i < 300'001; ++i) diario.agregar(100 + i, win::kUsnReasonFileDelete);
  diario.escribir(img.imagen);
  auto [r, err] = con_traza(s);
  ASSERT_TRUE(mft::ok(r));
  EXPECT_TRUE(std::holds_alternative<mft::WholeRead>(std::get<0>(r)));
  // Batches of 1 MiB: the count is that of the records read when the map passed the limit.
  auto at = err.find("demasiados cambios (");
  ASSERT_NE(at, std::string::npos) << err;
  std::uint64_t leidos = std::stoull(err.substr(at + 20));
  EXPECT_GT(leidos, 300'000u);
  EXPECT_LE(leidos, 300'001u);
}

TEST_F(Diario, SlowRereadsProjectedPast45SecondsGiveUpForTheWholeRead) {
  auto s = primera_lectura();
  for (std::uint64_t i = 0; i < 600; ++i) diario.agregar(100 + i, win::kUsnReasonFileDelete);
  diario.escribir(img.imagen);
  // Every look at the clock is 100 s later.
  auto t = std::make_shared<win::Monotono::time_point>(win::Monotono::now());
  win::set_monotonic_clock_for_test([t] { return *t += std::chrono::seconds(100); });
  auto [r, err] = con_traza(s);
  EXPECT_TRUE(std::holds_alternative<mft::WholeRead>(std::get<0>(r)));
  EXPECT_NE(err.find("releer 600 registros sueltos tardaría más que la tabla entera"), std::string::npos) << err;
}

TEST_F(Diario, CancelStopsBothLoopsWithoutAWholeRead) {
  auto s = primera_lectura();
  for (std::uint64_t i = 0; i < 40'000; ++i) diario.agregar(100 + i, win::kUsnReasonFileDelete);
  diario.escribir(img.imagen);
  for (std::uint64_t corte : {0u, 300u}) {
    cancelar = false;
    bool entera = false;
    auto r = ponerse_al_dia(s, [&](bool journal, std::uint64_t hecho, std::uint64_t) {
      if (!journal) entera = true;
      if (hecho >= corte) cancelar = true;
    });
    ASSERT_FALSE(mft::ok(r)) << corte;
    EXPECT_EQ(std::get<1>(r).kind, mft::TableReadError::Kind::Cancelled);
    EXPECT_FALSE(entera);
  }
}

// A volume whose $MFT outgrew record 0: its runs go on in records 15 and 17
// that an attribute list names, and most records lie past the first extent.
const char* const MFT_CON_LISTA = "d\tllenar\nd\tmuchos\nF\tllenar\t8192\nm\tmuchos\t6000\t0\n";

std::string salida_de(const std::string& orden) { return externo::salida_entera(orden); }

class MftConLista : public Diario {
 protected:
  MftConLista() : Diario(512, 20, MFT_CON_LISTA) {}

  // The first record past the $MFT's first extent, from istat's view of
  // record 0's attribute list ("Type: 128-0 MFT Entry: 15 VCN: 8661").
  std::uint64_t fin_del_primer_tramo() {
    std::istringstream in(salida_de("istat '" + img.imagen + "' 0"));
    std::uint64_t menor = 0;
    for (std::string l; std::getline(in, l);) {
      auto t = l.find("Type: 128-"), v = l.find("VCN: ");
      if (t != 0 || v == std::string::npos) continue;
      std::uint64_t vcn = std::stoull(l.substr(v + 5));
      if (vcn != 0 && (menor == 0 || vcn < menor)) menor = vcn;
    }
    return menor * 512 / 1024;
  }
};

TEST_F(MftConLista, CatchUpKeepsWhatLiesPastTheFirstExtentRoundAfterRound) {
  ASSERT_NE(salida_de("istat '" + img.imagen + "' 0").find("$ATTRIBUTE_LIST"), std::string::npos);
  const std::uint64_t frontera = fin_del_primer_tramo();
  ASSERT_GT(frontera, 24u);
  auto s = primera_lectura();
  // Deletes among the last files made (the highest records), new files,
  // renames and times: the changes of one working day.
  std::string guiones[2];
  for (int i = 5900; i < 5958; ++i) guiones[0] += "x\tmuchos/f00" + std::to_string(i) + "\n";
  for (int i = 0; i < 30; ++i)
    guiones[0] += "f\tmuchos/nuevo" + std::to_string(i) + "\t" + std::to_string(100 * i + 7) + "\n";
  for (int i = 3400; i < 3428; ++i) guiones[0] += "t\tmuchos/f00" + std::to_string(i) + "\t1600000000\t1500000000\n";
  for (int i = 4000; i < 4010; ++i)
    guiones[1] += "l\tmuchos/movido" + std::to_string(i) + "\tmuchos/f00" + std::to_string(i) + "\nx\tmuchos/f00" +
                  std::to_string(i) + "\n";
  for (int i = 0; i < 5; ++i)
    guiones[1] += "x\tmuchos/nuevo" + std::to_string(i) + "\nf\tmuchos/nuevo" + std::to_string(i) + "\t9000\n";
  guiones[1] += "d\tmuchos/otra\nf\tmuchos/otra/z.bin\t4321\n";
  for (const auto& guion : guiones) {
    cambiar(guion);
    auto r = ponerse_al_dia(s);
    ASSERT_TRUE(mft::ok(r));
    auto* c = std::get_if<mft::CatchUp>(&std::get<0>(r));
    ASSERT_NE(c, nullptr) << "fell back to a whole read";
    EXPECT_TRUE(std::any_of(c->changed.begin(), c->changed.end(), [&](auto n) { return n >= frontera; }));
    auto t = mft::collect_volume_results(base, 'N', s, mft::entry_from_read(std::get<0>(r)), nullptr);
    ASSERT_TRUE(t);
    // Sleuthkit's count of the changed image, and a fresh whole read.
    EXPECT_EQ(prueba::cifras_tabla(t->records()), prueba::cifras_fls(img.imagen));
    const auto entera = ordenados(leer_entera('N'));
    EXPECT_TRUE(ordenados(t->records()) == entera)
        << t->records().size() << " merged, " << entera.size() << " read whole";
    mft::wait_cache_savers();
    auto siguiente = mft::load_journal_state(base, false, 'N');
    ASSERT_TRUE(siguiente);
    EXPECT_EQ(siguiente->journal.next_usn, diario.datos.next_usn);
    s = *siguiente;
  }
}

TEST_F(MftConLista, ARecordThatCannotBeReadEndsTheCatchUpInAWholeReadNeverADeletion) {
  auto s = primera_lectura();
  cambiar("t\tmuchos/f005990\t1600000000\t1500000000\n");
  auto hecho = std::find_if(img.esperado.begin(), img.esperado.end(), [](auto& e) { return e.name == "f005990"; });
  ASSERT_NE(hecho, img.esperado.end());
  const std::uint64_t numero = hecho->record_number;
  ASSERT_GE(numero, fin_del_primer_tramo());
  // Tear the record on disk: its first stride no longer ends in the update
  // sequence value.
  std::uint64_t posicion = 0;
  {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\N:", win::kGenericRead, 3, 0);
    ASSERT_TRUE(h);
    mft::VolumeReader l(std::move(*h), 0, UINT64_MAX);
    auto m = mft::locate_mft(l);
    ASSERT_TRUE(mft::ok(m));
    const auto& mapa = std::get<0>(m);
    std::uint64_t vcn = numero * mapa.record_size / mapa.cluster_size;
    for (const auto& run : mapa.runs) {
      if (vcn < run.length) {
        posicion = (std::uint64_t(run.first_cluster) + vcn) * mapa.cluster_size;
        break;
      }
      vcn -= run.length;
    }
  }
  ASSERT_NE(posicion, 0u);
  {
    std::fstream f(img.imagen, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(posicion + 510));
    f.write("\x5a\xa5", 2);
  }
  auto [r, err] = con_traza(s);
  ASSERT_TRUE(mft::ok(r));
  EXPECT_TRUE(std::holds_alternative<mft::WholeRead>(std::get<0>(r)));
  EXPECT_NE(err.find("diario: se lee la tabla entera (error de lectura: "), std::string::npos) << err;
}

TEST(PosicionFresca, TwoMebibytesBackOnA4096Step) {
  struct Caso {
    std::int64_t first, next, esperado;
  } casos[] = {{0, 10'000'000, 7'901'184},
               {0, 1000, 0},
               {9'000'000, 10'000'000, 9'000'000},
               {0, -1, 0},
               {0, 2'097'152, 0},
               {5000, 4096 * 1000, 4096 * 1000 - 2'097'152}};
  for (auto c : casos) EXPECT_EQ(mft::fresh_next_usn(c.first, c.next), c.esperado) << c.first << " " << c.next;
}

}  // namespace
