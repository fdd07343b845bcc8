// The two media findings over lists of entries, with readers that answer
// from a table (the numbers are the worked examples of the findings), and
// once over real files made by outside tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "../hallazgos/entrada.h"
#include "fixtures/carpeta_temporal.h"
#include "idioma/idioma.h"
#include "medios/pasos.h"
#include "medios_fixture.h"
#include "win/rutas.h"

namespace {

using escaneo::LargeFileEntry;

// Checks the two steps that turn a list of media entries into findings: videos worth shrinking,
// and songs or videos held in more than one version. Most tests fill a table with durations, tags
// and efficiency marks, pass its readers to a step along with the entries, and read back the
// finding left in the job. The last two tests work on real files through the file readers, with
// made-up sizes in the entries. The table's readers look things up in the table itself, so it has
// to outlive them.
struct Tabla {
  std::map<std::string, double> duraciones;
  std::map<std::string, medios::AudioTags> etiquetas;
  std::map<std::string, bool> eficientes;
  // The readers are matched by position: duration, already efficient, tags, and the comparison of
  // two files. A path missing from a map answers nullopt, as for a file that cannot be read. The
  // efficiency reader only asks whether the path is present, so an entry holding false would count
  // as efficient too. Paths must match the map's key exactly, case included.
  medios::Lectores lectores() const {
    return {[this](std::string_view r) -> std::optional<double> {
              const auto i = duraciones.find(std::string(r));
              if (i == duraciones.end()) return std::nullopt;
              return i->second;
            },
            [this](std::string_view r) { return eficientes.count(std::string(r)) > 0; },
            [this](std::string_view r) -> std::optional<medios::AudioTags> {
              const auto i = etiquetas.find(std::string(r));
              if (i == etiquetas.end()) return std::nullopt;
              return i->second;
            },
            {}};  // no two files compared byte for byte
  }
};

// The size is given twice, as total and as local bytes, so the entry counts as wholly on disk
// unless a test lowers one of them. The 7 is the modification time, which has to come out
// unchanged in the finding.
LargeFileEntry video(std::string ruta, std::uint64_t bytes) { return {std::move(ruta), std::nullopt, bytes, bytes, 7}; }

// Collects what the candidate search hands to its callback, one call per video. This skips the
// finding's minimum total, so a single video can be judged by its own limits alone.
std::vector<std::string> shrink_paths(const std::vector<LargeFileEntry>& lista, const Tabla& t) {
  std::vector<std::string> r;
  medios::video_shrink_candidates(lista, t.lectores(),
                                  [&](medios::VideoShrinkCandidate c) { r.push_back(c.archivo.ruta); });
  return r;
}

// GoogleTest builds a new object for each test, so the input and the job start empty every time.
// Within one test a second step adds to the same job, which is why several tests declare a job of
// their own.
class Pasos : public ::testing::Test {
 protected:
  // The language is global state that outlives a test, and the expected titles and notes are in
  // Spanish, so it is set again before each one.
  void SetUp() override { idioma::set_language("es"); }
  prueba::Entrada entrada;
  hallazgos::Trabajo t;
};

TEST_F(Pasos, ElVideoDeEjemploYSuNota) {
  Tabla tabla;
  tabla.duraciones["C:\\V\\viaje.mp4"] = 600;
  entrada.walk.media_files = {video("C:\\V\\viaje.mp4", 1'000'000'000)};
  medios::videos_to_shrink_step(entrada.input(), t, tabla.lectores());
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& h = t.hallazgos[0];
  EXPECT_EQ(h.regla, "videos_achicables");
  EXPECT_EQ(h.titulo, "Videos que se pueden achicar");
  EXPECT_EQ(h.riesgo, "revisar");
  EXPECT_EQ(h.accion, "comprimir_video");
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(h.items[0].ruta, "C:\\V\\viaje.mp4");
  EXPECT_EQ(h.items[0].bytes, 1'000'000'000u);
  // The saving is the size less 500,000 bytes for each second: 600 s leave 300,000,000 bytes, and
  // 1,000,000,000 - 300,000,000 = 700,000,000. The item's bytes stay the full size of the file,
  // while its local value carries the saving.
  EXPECT_EQ(h.items[0].local, 700'000'000u);
  EXPECT_EQ(h.items[0].modificado, 7u);
  // The figures are in units of 1,048,576 bytes with the fraction dropped: 667.57 gives 667,
  // 953.67 gives 953 and 286.1 gives 286. Rounding to nearest would give 668 and 954 and break the
  // text.
  EXPECT_EQ(h.items[0].nota, "Se ganan unos 667 MB: pasa de 953 MB a unos 286 MB (10 min de video)");
  EXPECT_EQ(h.local, 700'000'000u);
  EXPECT_EQ(h.bytes, 1'000'000'000u);
  // The note is written in the language in force when the step runs, so the switch has to come
  // before the call. A second job keeps the Spanish finding out of the count.
  idioma::set_language("en");
  hallazgos::Trabajo en;
  medios::videos_to_shrink_step(entrada.input(), en, tabla.lectores());
  ASSERT_EQ(en.hallazgos.size(), 1u);
  EXPECT_EQ(en.hallazgos[0].items[0].nota,
            "You gain about 667 MB: it goes from 953 MB to about 286 MB (10 min of video)");
  idioma::set_language("es");
}

// Each row sits on one side of a single limit. The rate must exceed 6,000,000 bit/s: 750,000,000
// bytes over 1000 s hit it exactly and are left out. The saving must reach 150 MiB: 357,286,400
// bytes at 400 s less 200,000,000 leave 157,286,400, which is just enough, and one byte fewer is
// not.
TEST_F(Pasos, QueVideosSeOfrecen) {
  struct Caso {
    const char* nombre;
    std::string ruta;
    std::uint64_t bytes;
    std::optional<double> segundos;
    bool listado;
    bool eficiente = false;
    // One local byte is enough for a video to be offered; only the row with 0, a file held just in
    // the cloud, is refused for it.
    std::uint64_t local = 1;
  } casos[] = {
      {"300 MiB", "C:\\a.mp4", 314'572'800, 300, true},
      {"one byte below 300 MiB", "C:\\a.mp4", 314'572'799, 300, false},
      {"rate exactly 6,000,000 bit/s", "C:\\a.mkv", 750'000'000, 1000, false},
      {"rate just above", "C:\\a.mkv", 750'000'000, 999.999, true},
      {"saving exactly 150 MiB", "C:\\a.webm", 357'286'400, 400, true},
      {"saving one byte short", "C:\\a.webm", 357'286'399, 400, false},
      {"marked by the re-encoding", "C:\\a (Quorvane).mp4", 1'000'000'000, 600, false},
      {"the mark is case-sensitive", "C:\\a (quorvane).mp4", 1'000'000'000, 600, true},
      {"upper-case extension", "C:\\A.MOV", 1'000'000'000, 600, true},
      {"m4v", "C:\\a.m4v", 1'000'000'000, 600, true},
      {"avi without a duration", "C:\\a.avi", 1'000'000'000, std::nullopt, false},
      {"not a video extension", "C:\\a.wmv", 1'000'000'000, 600, false},
      {"already efficient", "C:\\a.mp4", 1'000'000'000, 600, false, true},
      {"only in the cloud", "C:\\a.mp4", 1'000'000'000, 600, false, false, 0},
      {"a stated duration of 0", "C:\\a.mp4", 1'000'000'000, 0, false},
  };
  for (const auto& c : casos) {
    Tabla tabla;
    // A row without seconds leaves the path out of the table, so the reader answers nullopt. That
    // is a different case from the row whose stated duration is 0, and both must be refused.
    if (c.segundos) tabla.duraciones[c.ruta] = *c.segundos;
    if (c.eficiente) tabla.eficientes[c.ruta] = true;
    LargeFileEntry f = video(c.ruta, c.bytes);
    f.local = c.local;
    EXPECT_EQ(shrink_paths({f}, tabla).size(), c.listado ? 1u : 0u) << c.nombre;
  }
}

TEST_F(Pasos, VideosOrdenYTotalMinimo) {
  Tabla tabla;
  // At 400 s each video would shrink to 200,000,000 bytes, so its saving is its size less that
  // amount.
  for (const char* r : {"C:\\a.mp4", "C:\\b.mp4", "C:\\c.mp4"}) tabla.duraciones[r] = 400;
  // Savings of 262,144,000 and 262,143,999: one byte below 500 MiB together.
  entrada.walk.media_files = {video("C:\\a.mp4", 462'143'999), video("C:\\b.mp4", 462'144'000)};
  medios::videos_to_shrink_step(entrada.input(), t, tabla.lectores());
  // Both videos pass the limits for a single file, but 262,143,999 + 262,144,000 = 524,287,999
  // falls one byte short of 524,288,000, so no finding is made. The job is still empty and can
  // serve the next call.
  EXPECT_TRUE(t.hallazgos.empty());
  entrada.walk.media_files = {video("C:\\a.mp4", 462'144'000), video("C:\\b.mp4", 600'000'000),
                              video("C:\\c.mp4", 462'144'000)};
  medios::videos_to_shrink_step(entrada.input(), t, tabla.lectores());
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& it = t.hallazgos[0].items;
  ASSERT_EQ(it.size(), 3u);
  // The largest saving comes first: b saves 400,000,000 and the other two 262,144,000 each.
  // Between equal savings a stays ahead of c.
  EXPECT_EQ(it[0].ruta, "C:\\b.mp4");
  EXPECT_EQ(it[1].ruta, "C:\\a.mp4");
  EXPECT_EQ(it[2].ruta, "C:\\c.mp4");
  EXPECT_EQ(t.hallazgos[0].local, 400'000'000u + 2 * 262'144'000u);
  // The minutes: half away from zero, at least 1.
  for (const auto& [segundos, min] :
       {std::pair{89.9, "(1 min de video)"}, {90.0, "(2 min de video)"}, {20.0, "(1 min de video)"}}) {
    Tabla u;
    u.duraciones["C:\\m.mp4"] = segundos;
    hallazgos::Trabajo w;
    // At 2,000,000,000 bytes this one video saves far more than 500 MiB at any of the three
    // durations, so a finding exists to read the note from. In minutes, 89.9 s are 1.498 and give
    // 1, 90 s are 1.5 and give 2, and 20 s would round to 0 and are raised to 1.
    entrada.walk.media_files = {video("C:\\m.mp4", 2'000'000'000)};
    medios::videos_to_shrink_step(entrada.input(), w, u.lectores());
    ASSERT_EQ(w.hallazgos.size(), 1u);
    EXPECT_TRUE(w.hallazgos[0].items[0].nota->ends_with(min)) << *w.hallazgos[0].items[0].nota;
  }
}

// The defaults give two files the same artist and title, so tests that rely on them vary just the
// duration or the path.
medios::AudioTags cancion(double s, std::string artista = "Artista", std::string titulo = "Song") {
  return {std::move(artista), std::move(titulo), s};
}

TEST_F(Pasos, LaMismaCancionEnDosFormatos) {
  Tabla tabla;
  tabla.etiquetas["C:\\M\\Song.mp3"] = cancion(200.0);
  tabla.etiquetas["D:\\Otra\\Song.flac"] = cancion(201.5);
  entrada.walk.media_files = {video("C:\\M\\Song.mp3", 5'000'000), video("D:\\Otra\\Song.flac", 30'000'000)};
  // The pass yields one record for each entry that gets a key, before any grouping or size limit.
  // The key joins the kind, here a for audio, with the folded artist and title taken from the
  // tags.
  const auto registros = medios::media_versions_pass(entrada.walk.media_files, tabla.lectores());
  ASSERT_EQ(registros.size(), 2u);
  EXPECT_EQ(registros[0].clave, "a|artista|song");
  // Alone its 5,000,000 bytes stay below 50 MiB.
  medios::media_versions_step(entrada.input(), t, tabla.lectores());
  EXPECT_TRUE(t.hallazgos.empty());
  // A file is marked as kept only along with a finding. Marking it here would hold it back from
  // other findings for no reason.
  EXPECT_TRUE(t.conservadas.vacia());
  // 60,000,000 bytes pass the 52,428,800 of 50 MiB. The flac's local size stays at 30,000,000,
  // below the mp3's, yet the flac is the version kept: its total of 90,000,000 is the larger.
  entrada.walk.media_files[0].bytes = entrada.walk.media_files[0].local = 60'000'000;
  entrada.walk.media_files[1].bytes = 90'000'000;
  medios::media_versions_step(entrada.input(), t, tabla.lectores());
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& h = t.hallazgos[0];
  EXPECT_EQ(h.regla, "medios_repetidos");
  EXPECT_EQ(h.titulo, "Videos y música repetidos en otro formato");
  EXPECT_EQ(h.accion, "papelera");
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(h.items[0].ruta, "C:\\M\\Song.mp3");
  EXPECT_EQ(h.items[0].nota, "Parecida a D:\\Otra\\Song.flac");
  // The version that stays cannot be offered by another finding.
  t.conservadas.ordenar();
  EXPECT_TRUE(t.conservadas.contiene("d:\\otra\\song.flac"));
  EXPECT_FALSE(t.conservadas.contiene("c:\\m\\song.mp3"));
}

// Which entries group, as lists of item paths (the kept one gives none).
std::vector<std::string> grouped(const std::vector<LargeFileEntry>& lista, const Tabla& tabla) {
  // Each call starts from a fresh input and job, so a block can call this repeatedly with a
  // changed table or list. Only the first finding is read, since the items of all groups share it.
  prueba::Entrada e;
  e.walk.media_files = lista;
  hallazgos::Trabajo t;
  medios::media_versions_step(e.input(), t, tabla.lectores());
  std::vector<std::string> r;
  if (!t.hallazgos.empty())
    for (const auto& i : t.hallazgos[0].items) r.push_back(i.ruta);
  return r;
}

TEST_F(Pasos, QueVersionesSeAgrupan) {
  // One file of this size already passes the 50 MiB minimum, so an empty result in the blocks
  // below means that nothing grouped, not that the total was too small.
  constexpr std::uint64_t M = 100'000'000;
  using V = std::vector<std::string>;
  {  // A chain of steps of up to 2 s stays one group; 2.1 s apart is none.
    Tabla tabla;
    // Neighbours are 1.9 s apart while the ends are 3.8 s apart, so the limit applies from one
    // duration to the next and not across the group. The largest file stays, and the others are
    // listed from larger to smaller.
    tabla.duraciones = {{"C:\\Peli larga.mkv", 100.0}, {"D:\\Peli larga.mp4", 101.9}, {"E:\\Peli larga.webm", 103.8}};
    EXPECT_EQ(grouped({video("C:\\Peli larga.mkv", 3 * M), video("D:\\Peli larga.mp4", M),
                       video("E:\\Peli larga.webm", 2 * M)},
                      tabla),
              (V{"E:\\Peli larga.webm", "D:\\Peli larga.mp4"}));
    tabla.duraciones = {{"C:\\Peli larga.mkv", 100.0}, {"D:\\Peli larga.mp4", 102.1}};
    EXPECT_TRUE(grouped({video("C:\\Peli larga.mkv", 3 * M), video("D:\\Peli larga.mp4", M)}, tabla).empty());
  }
  {  // Quality and copy words and copy numbers are not part of the title; the
     // numbers that tell two parts apart are.
    Tabla tabla;
    // The three Roma files lie within 0.5 s of each other, so only the title can part them: 01
    // ends in 1, while 02 and 02 (1) both end in 2. Both trips lose their resolution and copy
    // words and become the same title.
    tabla.duraciones = {{"C:\\A\\Mi viaje 1080p.mkv", 300.0},
                        {"D:\\B\\Mi viaje (copia) 720p.mp4", 301.0},
                        {"C:\\Viaje a Roma 01.mkv", 50.0},
                        {"C:\\Viaje a Roma 02.mkv", 50.5},
                        {"D:\\Viaje a Roma 02 (1).mp4", 50.2}};
    EXPECT_EQ(grouped({video("C:\\A\\Mi viaje 1080p.mkv", 3 * M), video("D:\\B\\Mi viaje (copia) 720p.mp4", M),
                       video("C:\\Viaje a Roma 01.mkv", M), video("C:\\Viaje a Roma 02.mkv", 2 * M),
                       video("D:\\Viaje a Roma 02 (1).mp4", M)},
                      tabla),
              (V{"D:\\B\\Mi viaje (copia) 720p.mp4", "D:\\Viaje a Roma 02 (1).mp4"}));
  }
  {  // Songs of one artist told apart by their numbers, and generic rip titles.
    Tabla tabla;
    std::vector<LargeFileEntry> lista;
    for (int n = 1; n <= 14; ++n) {
      const std::string r =
          "C:\\Musica\\" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " - Tema " + std::to_string(n) + ".mp3";
      tabla.etiquetas[r] = cancion(150, "Grupo", "Tema " + std::to_string(n));
      lista.push_back(video(r, M));
      const std::string rip = "D:\\Disco " + std::to_string(n % 2) + "\\Track " + std::to_string(n) + ".mp3";
      // The halved number repeats titles on purpose: files 2 and 3 are both tagged Track 1, with
      // equal artist and length. They would group if a generic title gave a key.
      tabla.etiquetas[rip] = cancion(150, "Unknown Artist", "Track " + std::to_string(n / 2));
      lista.push_back(video(rip, M));
    }
    EXPECT_TRUE(grouped(lista, tabla).empty());
    // This shares artist and title with song 14 and is 1 s longer. The larger flac stays and the
    // mp3 is offered, although the file names differ, because the tags decide.
    tabla.etiquetas["E:\\Tema 14.flac"] = cancion(151, "Grupo", "Tema 14");
    lista.push_back(video("E:\\Tema 14.flac", 2 * M));
    EXPECT_EQ(grouped(lista, tabla), (V{"C:\\Musica\\14 - Tema 14.mp3"}));
  }
  {  // Camera names, short titles and short clips never take part, even in pairs.
    Tabla tabla;
    std::vector<LargeFileEntry> lista;
    for (const char* n : {"VID_20240101_1200.mp4", "IMG_0042.mov", "Moving day.mp4", "Casa.mp4", "Cortito.mp4"})
      for (const char* d : {"C:\\", "D:\\"}) {
        const std::string r = std::string(d) + n;
        // Every name exists on both drives with equal duration and size, so a pair would group as
        // soon as its name was let in. Cortito is held back by its length alone: 5.0 s is not
        // enough, 5.1 s is.
        tabla.duraciones[r] = std::string(n) == "Cortito.mp4" ? 5.0 : 60.0;
        lista.push_back(video(r, M));
      }
    EXPECT_TRUE(grouped(lista, tabla).empty());
    tabla.duraciones["C:\\Cortito.mp4"] = tabla.duraciones["D:\\Cortito.mp4"] = 5.1;
    EXPECT_EQ(grouped(lista, tabla), (V{"D:\\Cortito.mp4"}));
  }
  {  // Songs need an artist and a title that say enough, and more than 5 s.
    Tabla tabla;
    // The key's length counts its separators: a|ab|c has 6 bytes and is too short, a|abc|d has 7
    // and passes. Pair 4 has good tags but lasts exactly 5 s, which is not more than 5.
    tabla.etiquetas = {{"C:\\1.mp3", cancion(60, "", "Song")},       {"D:\\1.flac", cancion(60, "", "Song")},
                       {"C:\\2.mp3", cancion(60, "Artista", "")},    {"D:\\2.flac", cancion(60, "Artista", "")},
                       {"C:\\3.mp3", cancion(60, "AB", "C")},        {"D:\\3.flac", cancion(60, "Ab", "c")},
                       {"C:\\4.mp3", cancion(5, "Artista", "Song")}, {"D:\\4.flac", cancion(5, "Artista", "Song")},
                       {"C:\\5.mp3", cancion(60, "ABC", "D")},       {"D:\\5.flac", cancion(60, "abc", "d")}};
    std::vector<LargeFileEntry> lista;
    // The flac of each pair is twice as large, so in any pair that groups the mp3 is the one
    // offered.
    for (const auto& [r, _] : tabla.etiquetas) lista.push_back(video(r, r.ends_with("flac") ? 2 * M : M));
    // Only "a|abc|d" (7 bytes) is long enough.
    EXPECT_EQ(grouped(lista, tabla), (V{"C:\\5.mp3"}));
  }
  {  // Audio and video never share a key; AVI and WMA (no reader answers) never take part.
    Tabla tabla;
    tabla.etiquetas["C:\\Viaje largo.mp3"] = cancion(60, "Viaje", "largo");
    // Artist and title of the song spell the same words as the video's name, and both last 60 s,
    // so only the kind of media keeps them apart.
    tabla.duraciones["D:\\Viaje largo.mp4"] = 60;
    EXPECT_TRUE(grouped({video("C:\\Viaje largo.mp3", M), video("D:\\Viaje largo.mp4", M)}, tabla).empty());
  }
  {  // A copy in a backup or in the program's own folders is never offered,
     // nor the last one outside them, however much more a backup's weighs.
    Tabla tabla;
    tabla.etiquetas = {{"C:\\Otros\\Tema.mp3", cancion(150)},
                       {"D:\\Backup música\\Tema.flac", cancion(150)},
                       {"E:\\Quorvane - mudanza\\D - Musica\\Tema.flac", cancion(150)}};
    std::vector<LargeFileEntry> lista{video("C:\\Otros\\Tema.mp3", M), video("D:\\Backup música\\Tema.flac", 3 * M),
                                      video("E:\\Quorvane - mudanza\\D - Musica\\Tema.flac", 3 * M)};
    // Just one copy lies outside the backup and the program's folder, so it must not be offered,
    // although both others are three times its size.
    EXPECT_TRUE(grouped(lista, tabla).empty());
    // A second copy outside them is offered against the larger of the two outside.
    tabla.etiquetas["C:\\Descargas\\Tema.ogg"] = cancion(150);
    lista.push_back(video("C:\\Descargas\\Tema.ogg", 2 * M));
    prueba::Entrada e;
    e.walk.media_files = lista;
    hallazgos::Trabajo h;
    medios::media_versions_step(e.input(), h, tabla.lectores());
    ASSERT_EQ(h.hallazgos.size(), 1u);
    ASSERT_EQ(h.hallazgos[0].items.size(), 1u);
    // The ogg with 2 M is kept over the mp3 with 1 M. The two copies of 3 M are neither offered
    // nor named in the note as the one that stays.
    EXPECT_EQ(h.hallazgos[0].items[0].ruta, "C:\\Otros\\Tema.mp3");
    EXPECT_EQ(h.hallazgos[0].items[0].nota, "Parecida a C:\\Descargas\\Tema.ogg");
  }
  {  // Equal sizes: the first after sorting by key and duration stays.
    Tabla tabla;
    // The second file in the list is 1 s shorter and so sorts first. It stays, and the first in
    // the list is offered.
    tabla.duraciones = {{"C:\\Concierto.mkv", 61.0}, {"D:\\Concierto.mkv", 60.0}};
    EXPECT_EQ(grouped({video("C:\\Concierto.mkv", M), video("D:\\Concierto.mkv", M)}, tabla), (V{"C:\\Concierto.mkv"}));
  }
}

TEST_F(Pasos, ArchivosRealesConSusEtiquetas) {
  prueba::CarpetaTemporal dir;
  // Writes the fixture's bytes under the wanted name but puts a made-up size in the entry. The
  // readers open the real file, while grouping and limits go by the stated size.
  const auto poner = [&](const char* fixture, const std::string& nombre, std::uint64_t bytes) {
    dir.escribir(nombre, prueba::media_fixture(fixture));
    return video(dir.en(nombre), bytes);
  };
  // Tags by id3v2 and metaflac; AVI and WMA twins with the same names.
  entrada.walk.media_files = {poner("cancion.mp3", "Mi Cancion.mp3", 40'000'000),
                              poner("cancion.flac", "Mi Cancion.flac", 80'000'000),
                              poner("cancion.wma", "Mi Cancion.wma", 90'000'000),
                              poner("clip.avi", "Clip de la fiesta.avi", 90'000'000),
                              poner("clip.avi", "Clip de la fiesta 720p.avi", 90'000'000),
                              poner("cancion.ogg", "Mi Cancion.ogg", 20'000'000)};
  const auto registros = medios::media_versions_pass(entrada.walk.media_files, medios::file_readers());
  // Only the mp3, flac and ogg get a record. The wma states 90,000,000 bytes, more than the flac,
  // so it would have become the kept version had it taken part.
  ASSERT_EQ(registros.size(), 3u);
  for (const auto& r : registros) EXPECT_EQ(r.clave, "a|los nandues|mi cancion") << r.archivo.ruta;
  medios::media_versions_step(entrada.input(), t);
  // The items of 40,000,000 and 20,000,000 bytes are each below 50 MiB; together they reach
  // 60,000,000, so the minimum applies to the total.
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& it = t.hallazgos[0].items;
  ASSERT_EQ(it.size(), 2u);
  EXPECT_EQ(it[0].ruta, dir.en("Mi Cancion.mp3"));
  EXPECT_EQ(it[1].ruta, dir.en("Mi Cancion.ogg"));
  EXPECT_EQ(it[0].nota, "Parecida a " + dir.en("Mi Cancion.flac"));
}

// Songs made by ffmpeg and tagged by id3v2: fourteen tracks of one artist
// with different audio and the same length never group; untagged rips never
// take part; a byte-for-byte copy groups and says so.
TEST_F(Pasos, CancionesDistintasDeUnDiscoYUnaCopiaExacta) {
  prueba::CarpetaTemporal dir;
  dir.carpeta("Disco");
  dir.carpeta("Copia");
  dir.carpeta("Rip 1");
  dir.carpeta("Rip 2");
  const std::string host = *win::host_path(dir.ruta());
  // The commands are only gathered here and run in one shell later. With set -e the first failing
  // command ends the script, so its status tells whether every file was made.
  std::string guion = "set -e; cd '" + host + "'; ";
  const auto mp3 = [&](const std::string& nombre, int hz) {
    guion += "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=" + std::to_string(hz) +
             ":duration=150 -ac 1 -ar 8000 -b:a 8k '" + nombre + "'; ";
  };
  std::vector<std::string> nombres;
  for (int n = 1; n <= 14; ++n) {
    const std::string nombre =
        "Disco/" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " - Tema " + std::to_string(n) + ".mp3";
    // A different tone for each song, from 250 to 900 Hz, makes the audio differ while all last
    // 150 s. Neither duration nor the stated size can then tell the songs apart.
    mp3(nombre, 200 + 50 * n);
    guion += "id3v2 -a 'Grupo' -t 'Tema " + std::to_string(n) + "' -T " + std::to_string(n) + " '" + nombre + "'; ";
    nombres.push_back(nombre);
  }
  mp3("Rip 1/Track 01.mp3", 300);
  mp3("Rip 2/Track 01.mp3", 900);
  // The copy comes after the tagging commands in the script, so it carries the tags too and is
  // equal byte for byte.
  guion += "cp 'Disco/03 - Tema 3.mp3' 'Copia/03 - Tema 3.mp3'; ";
  ASSERT_EQ(std::system(guion.c_str()), 0) << guion;
  nombres.insert(nombres.end(), {"Rip 1/Track 01.mp3", "Rip 2/Track 01.mp3", "Copia/03 - Tema 3.mp3"});
  entrada.walk.media_files.clear();
  for (const auto& n : nombres) {
    std::string w = n;
    // The shell needs forward slashes and the entries Windows paths, so the names are converted
    // only after the script has run.
    std::replace(w.begin(), w.end(), '/', '\\');
    entrada.walk.media_files.push_back(video(dir.en(w), 60'000'000));
  }
  const auto registros = medios::media_versions_pass(entrada.walk.media_files, medios::file_readers());
  ASSERT_EQ(registros.size(), 15u);  // the rips have no tags
  medios::media_versions_step(entrada.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& it = t.hallazgos[0].items;
  ASSERT_EQ(it.size(), 1u);
  // Key, duration and size are equal here, and the file listed first stays. Copia was added last,
  // so it is the one offered, although its path would come first in alphabetical order.
  EXPECT_EQ(it[0].ruta, dir.en("Copia\\03 - Tema 3.mp3"));
  EXPECT_EQ(it[0].nota, "Mismo contenido que " + dir.en("Disco\\03 - Tema 3.mp3"));
}

}  // namespace
