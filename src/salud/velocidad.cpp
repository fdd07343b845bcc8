/*
 * Times a drive by moving data through a temporary file, then turns the byte counts and times into
 * figures, percentages of a typical drive and a note in two languages. `medir_velocidad` drives
 * it: it claims the running flag, starts the activity sampler, picks the folder, opens the file
 * and hands it to `run_speed_test`, which runs the phases in a fixed order over one shared buffer.
 * Progress travels back through an emitter that also moves the sampler from phase to phase. The
 * stop flag is read between requests and during the waits, so a cancel ends as an ordinary error
 * text. Cleanup is split between a guard for the current file and a sweep for files of processes
 * that have ended.
 */
#include "salud/velocidad.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>

#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "plataforma/rutas_protegidas.h"
#include "salud/disco_fisico.h"
#include "salud/numeros.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/lecturas_al_azar.h"
#include "win/reloj.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace salud {

namespace {

using Reloj = win::Monotono;
using namespace std::chrono_literals;

std::string error_es(win::DWORD e) { return "Error de E/S: " + win::format_os_error(e); }

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t segundos_unix() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

double segundos_de(Reloj::duration d) {
  if (d.count() < 0) return 0;
  return std::chrono::duration<double>(d).count();
}

// Whole seconds and the remainder are converted apart, and fractions of a millisecond are dropped:
// 1.5 s gives 1 * 1000 + 500,000,000 / 1,000,000 = 1500. Negative durations give 0, which keeps
// the unsigned result from wrapping.
std::uint64_t ms_de(Reloj::duration d) {
  if (d.count() < 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return std::uint64_t(ns / 1'000'000'000) * 1000 + std::uint64_t(ns % 1'000'000'000) / 1'000'000;
}

// Lets the `unique_ptr` in `run_speed_test` give the buffer back with the call that matches
// `VirtualAlloc`.
struct LiberarMemoria {
  void operator()(void* p) const { win::VirtualFree(p); }
};

// Emits when the 5 % step changed; `ultimo` -1 means nothing sent yet.
struct Avance {
  int tipo;
  // Last percentage sent, not the last step. A phase whose 0 % was already announced starts this
  // at 0 so that it is not sent twice.
  int ultimo;
  const ProgressEmitter& emitir;
  void informar(std::uint64_t pct) {
    const int p = int(std::min<std::uint64_t>(100, pct));
    // Integer division groups the values by step: after 4, a 5 is sent because 0 != 1, while 6 to
    // 9 stay silent until 10.
    if (ultimo < 0 || p / 5 != ultimo / 5) {
      emitir(tipo, std::uint8_t(p));
      ultimo = p;
    }
  }
};

// One overlapped request. `ov.hEvent` points at the `ev` beside it, so a slot must stay where it
// is once wired. `ocupada` is true from the moment a request is pending until its result has been
// collected.
struct Ranura {
  win::OVERLAPPED ov;
  win::Evento ev;
  bool ocupada = false;
};

// Cancels whatever is in flight and waits for each request before the
// caller may free the buffers.
void cancelar_y_esperar(win::ArchivoDirecto& f, Ranura* r, std::size_t n) {
  // A cancel only asks: a request can still be using its OVERLAPPED and its buffer until its
  // result arrives, hence the blocking wait below for each busy slot.
  f.CancelIoEx(nullptr);
  for (std::size_t i = 0; i < n; ++i)
    if (r[i].ocupada) {
      win::DWORD x = 0;
      f.GetOverlappedResult(r[i].ov, x, true);
      r[i].ocupada = false;
    }
}

// An empty `error` means the phase finished; callers look at it before using the figures.
struct ResultadoFase {
  std::uint64_t bytes = 0;
  double segundos = 0;
  std::string error;
};

// Moves the file once from start to end in 1 MiB blocks, keeping up to eight requests in flight
// through a ring of slots. `tam` must not be zero, because progress divides by it. Once the slots
// are in use, every return first collects the busy ones, so the caller can reuse or free `buffer`.
ResultadoFase fase_secuencial(win::ArchivoDirecto& f, std::uint64_t tam, unsigned char* buffer, int tipo, bool escribir,
                              bool medida, const std::atomic<bool>& parar, const ProgressEmitter& emitir) {
  ResultadoFase r;
  std::array<Ranura, 8> ranuras;
  for (auto& s : ranuras) {
    auto e = win::CreateEventW(false);
    if (!e) {
      r.error = idioma::translate_builtin("No se pudo preparar la prueba.");
      return r;
    }
    s.ev = std::move(*e);
    s.ov.hEvent = &s.ev;
  }
  // Whole blocks only; a tail shorter than 1 MiB would not be transferred. Sizes from
  // `medir_velocidad` are whole MiB.
  const std::uint64_t bloques = tam / kMiB;
  // The untimed pass starts at 0 because `medir_velocidad` has already sent 0 % for that kind.
  // Timed passes start at -1 and so send their first value.
  Avance avance{tipo, medida ? -1 : 0, emitir};
  const auto t0 = win::monotono();
  auto fallar = [&](std::string texto) {
    cancelar_y_esperar(f, ranuras.data(), ranuras.size());
    r.error = std::move(texto);
    return r;
  };
  // Each turn collects the slot's previous request before reusing it, so block 8 waits for block
  // 0. With 64 blocks, turn 64 collects block 56 and leaves the loop, and blocks 57 to 63 are left
  // for the drain below.
  for (std::uint64_t i = 0;; ++i) {
    Ranura& s = ranuras[i % 8];
    if (s.ocupada) {
      win::DWORD n = 0;
      const win::CodigoError e = f.GetOverlappedResult(s.ov, n, true);
      // Cleared before the error check, so that `fallar` does not wait again for a request already
      // collected.
      s.ocupada = false;
      if (e != win::kErrorSuccess) return fallar(error_es(e));
      r.bytes += n;
      avance.informar(r.bytes * 100 / tam);
    }
    if (parar.load(std::memory_order_relaxed)) return fallar("cancelado");
    if (i >= bloques) break;
    // Offsets are multiples of 1 MiB and lengths exactly 1 MiB, which meets the sector alignment
    // that unbuffered access demands.
    s.ov.Offset = i * kMiB;
    // Each slot has its own 1 MiB slice of the 8 MiB buffer, so requests in flight never share
    // memory. The read pass overwrites the pattern, which is why it has to come after the writes.
    unsigned char* datos = buffer + (i % 8) * kMiB;
    const win::CodigoError e =
        escribir ? f.WriteFile(datos, win::DWORD(kMiB), s.ov) : f.ReadFile(datos, win::DWORD(kMiB), s.ov);
    // A slot is marked busy only after a pending answer; a request that did not start must not be
    // waited for.
    if (e != win::kErrorIoPending) return fallar(error_es(e));
    s.ocupada = true;
  }
  // The last requests are collected before the clock is read, so their time counts along with
  // their bytes.
  for (auto& s : ranuras)
    if (s.ocupada) {
      win::DWORD n = 0;
      if (f.GetOverlappedResult(s.ov, n, true) == win::kErrorSuccess) r.bytes += n;
      s.ocupada = false;
    }
  r.segundos = segundos_de(win::monotono() - t0);
  avance.informar(r.bytes * 100 / tam);
  return r;
}

// Reads 4 KiB blocks at scattered offsets for about three seconds. There is a single slot, and
// each read is collected before the next one starts, so the result reflects latency rather than
// parallel throughput.
ResultadoFase fase_aleatoria(win::ArchivoDirecto& f, std::uint64_t tam, unsigned char* buffer,
                             const std::atomic<bool>& parar, const ProgressEmitter& emitir) {
  ResultadoFase r;
  Ranura s;
  auto e = win::CreateEventW(false);
  if (!e) {
    r.error = idioma::translate_builtin("No se pudo preparar la prueba.");
    return r;
  }
  s.ev = std::move(*e);
  s.ov.hEvent = &s.ev;
  const std::uint64_t bloques = tam / 4096;
  // The fixed seed repeats the same sequence of offsets for a given file size. It must not be
  // zero, since the shifts and XORs below would then produce zero forever.
  std::uint64_t x = 0xD1B54A32D192ED03ull;
  std::uint32_t empezadas = 0;
  Avance avance{3, -1, emitir};
  const auto t0 = win::monotono();
  auto fallar = [&](std::string texto) {
    cancelar_y_esperar(f, &s, 1);
    r.error = std::move(texto);
    return r;
  };
  for (;;) {
    if (s.ocupada) {
      win::DWORD n = 0;
      const win::CodigoError st = f.GetOverlappedResult(s.ov, n, true);
      s.ocupada = false;
      if (st != win::kErrorSuccess) return fallar(error_es(st));
      // The phase lasts 3000 ms, so dividing by 30 gives a percentage: 1500 ms is 50.
      avance.informar(ms_de(win::monotono() - t0) / 30);
      r.bytes += n;
    }
    if (parar.load(std::memory_order_relaxed)) return fallar("cancelado");
    // The checks come after the previous read is collected, so nothing is in flight on leaving the
    // loop. Testing `bloques` here also protects the modulo below from a zero divisor.
    if (win::monotono() - t0 >= 3s || empezadas >= kRandomReadLimit || bloques == 0) break;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Picks a whole block and scales it to an aligned offset: a 64 MiB file has 16,384 blocks, so
    // the highest offset is 16,383 * 4096 and the read still ends inside the file.
    s.ov.Offset = (x % bloques) * 4096;
    const win::CodigoError st = f.ReadFile(buffer, 4096, s.ov);
    if (st != win::kErrorIoPending) return fallar(error_es(st));
    ++empezadas;
    s.ocupada = true;
  }
  const auto fin = win::monotono() - t0;
  r.segundos = segundos_de(fin);
  avance.informar(ms_de(fin) / 30);
  return r;
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. NaN passes through, and
// callers deal with it.
double redondear_mitad_fuera(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

using plataforma::ascii_lower;

bool empieza_sin_caso(std::string_view texto, std::string_view prefijo) {
  if (texto.size() < prefijo.size()) return false;
  return ascii_lower(texto.substr(0, prefijo.size())) == ascii_lower(prefijo);
}

// A folder we may write into: a real directory, not a link, junction or
// another file system mounted there.
bool carpeta_propia(const std::string& carpeta, const std::string& raiz) {
  auto info = win::GetFileInformation(carpeta, false);
  if (!info) return false;
  if (!(info->atributos & win::kFileAttributeDirectory) || (info->atributos & win::kFileAttributeReparsePoint))
    return false;
  // The folder must report the same volume serial as the drive's root. If the root cannot be read,
  // the answer is no.
  auto de_raiz = win::GetFileInformation(raiz, true);
  return de_raiz && de_raiz->serie_volumen == info->serie_volumen;
}

// Clears the running flag only for the call that set it.
struct Bandera {
  std::atomic<bool>& b;
  ~Bandera() { b.store(false); }
};

}  // namespace

// No value gives 512; 10 becomes 64 and 9000 becomes 4096.
std::uint32_t clamp_test_size(std::optional<std::uint32_t> mb) {
  if (!mb) return kSpeedTestDefaultMb;
  return std::clamp(*mb, kSpeedTestMinMb, kSpeedTestMaxMb);
}

std::string_view progress_phase_key(int tipo) {
  static constexpr std::string_view CLAVES[] = {
      "preparando", "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria", "limpiando", "listo"};
  return tipo >= 0 && tipo < 6 ? CLAVES[tipo] : std::string_view("listo");
}

// Shifts the progress kinds by one and caps them at 5: kind 0 is phase 1, kind 3 is phase 4, and
// kinds 4 and 5 share phase 5.
std::uint8_t sampler_phase_of(int tipo) { return std::uint8_t(std::clamp(tipo + 1, 1, 5)); }

nlohmann::ordered_json progress_payload(int tipo, std::uint8_t pct) {
  nlohmann::ordered_json j;
  j["fase"] = progress_phase_key(tipo);
  // Kinds 4 and 5 carry no percentage, so listeners must accept an event without `pct`.
  if (tipo < 4) j["pct"] = pct;
  return j;
}

// Runs the four phases in order and stops at the first error text, cancellation included. The
// untimed pass comes first so that the timed write goes over blocks already written and the reads
// find real data.
std::variant<SpeedTestMeasurement, std::string> run_speed_test(win::ArchivoDirecto& f, std::uint64_t tam,
                                                               const std::atomic<bool>& parar,
                                                               const ProgressEmitter& emitir) {
  // Moving the pointer to `tam` and then setting the end of file there gives the file its full
  // length before the first block is written.
  if (win::CodigoError e = f.SetFilePointerEx(tam); e != win::kErrorSuccess)
    return "No se pudo reservar el archivo de prueba: " + win::format_os_error(e);
  if (win::CodigoError e = f.SetEndOfFile(); e != win::kErrorSuccess)
    return "No se pudo reservar el archivo de prueba: " + win::format_os_error(e);
  // `VirtualAlloc` returns page-aligned memory, which unbuffered transfers need; an ordinary heap
  // block might not be aligned enough. No phase returns with a request in flight, so any return
  // below can free it.
  std::unique_ptr<void, LiberarMemoria> memoria(win::VirtualAlloc(kPatternBufferSize));
  if (!memoria) return idioma::translate_builtin("Sin memoria para la prueba.");
  auto* buffer = static_cast<unsigned char*>(memoria.get());
  // The process id changes only the low 32 bits, so the seed cannot become zero, which would leave
  // the buffer full of zeros. Data without repetition also matters where storage compresses: easy
  // patterns would look faster than real files.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ std::uint64_t(win::GetCurrentProcessId());
  for (std::size_t i = 0; i < kPatternBufferSize / 8; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Stores each 64-bit value lowest byte first; 1,048,576 values of 8 bytes fill the 8 MiB.
    for (int b = 0; b < 8; ++b) buffer[i * 8 + std::size_t(b)] = std::uint8_t(x >> (8 * b));
  }
  auto p = fase_secuencial(f, tam, buffer, 0, true, false, parar, emitir);
  if (!p.error.empty()) return p.error;
  auto w = fase_secuencial(f, tam, buffer, 1, true, true, parar, emitir);
  if (!w.error.empty()) return w.error;
  auto rd = fase_secuencial(f, tam, buffer, 2, false, true, parar, emitir);
  if (!rd.error.empty()) return rd.error;
  auto al = fase_aleatoria(f, tam, buffer, parar, emitir);
  if (!al.error.empty()) return al.error;
  SpeedTestMeasurement m;
  // Decimal megabytes per second: 536,870,912 bytes in 2 s give about 268.4. The floor of one
  // microsecond avoids dividing by zero when a phase measures no time.
  m.escritura = double(w.bytes) / 1e6 / std::max(w.segundos, 0.000001);
  m.lectura = double(rd.bytes) / 1e6 / std::max(rd.segundos, 0.000001);
  m.aleatoria = double(al.bytes) / 1e6 / std::max(al.segundos, 0.000001);
  m.iops = (double(al.bytes) / 4096.0) / std::max(al.segundos, 0.000001);
  // The first pass, `p`, is left out here as it is in the speeds.
  m.segundos = w.segundos + rd.segundos + al.segundos;
  return m;
}

nlohmann::ordered_json to_json(const SpeedTestResult& r) {
  // JSON has no NaN or infinity, so such figures go out as null.
  auto num = [](double v) -> nlohmann::ordered_json { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; };
  nlohmann::ordered_json j;
  j["letra"] = r.letra;
  j["disco"] = r.disco ? nlohmann::ordered_json(*r.disco) : nlohmann::ordered_json(nullptr);
  j["clase"] = r.clase;
  j["clase_en"] = r.clase_en;
  j["mb_prueba"] = r.mb_prueba;
  j["escritura_secuencial"] = num(r.escritura_secuencial);
  j["lectura_secuencial"] = num(r.lectura_secuencial);
  j["lectura_aleatoria_4k"] = num(r.lectura_aleatoria_4k);
  j["iops_4k"] = num(r.iops_4k);
  j["tipica_secuencial"] = r.tipica_secuencial;
  j["tipica_4k"] = num(r.tipica_4k);
  j["pct_secuencial"] = r.pct_secuencial;
  j["pct_4k"] = r.pct_4k;
  j["segundos"] = num(r.segundos);
  j["archivo_temporal"] = r.archivo_temporal;
  j["nota"] = r.nota;
  j["nota_en"] = r.nota_en;
  return j;
}

// Typical random 4 KiB read speed in MB/s, chosen by looking for words in the lowercased origin.
// The order decides: "nvme" wins over "usb", and the medium counts only after that. "NVMe Gen4"
// gives 75, NVMe with an older or unknown generation 55. A USB drive of unknown medium is treated
// as a hard disk, and so is everything left at the end that is not "ssd".
double typical_random_speed(std::string_view origen, std::string_view medio) {
  const std::string t = ascii_lower(origen), m = ascii_lower(medio);
  if (t.find("nvme") != std::string::npos) {
    const auto g = parse_pcie_generation(t);
    return g && *g >= 4 ? 75 : 55;
  }
  if (t.find("usb") != std::string::npos) {
    if (t.find("usb2") != std::string::npos || t.find("usb 2") != std::string::npos) return 5;
    return m == "hdd" || m.empty() ? 0.7 : 25;
  }
  if (t == "sd" || t == "mmc") return 8;
  return m == "ssd" ? 35 : 0.8;
}

std::uint32_t percent_of_typical(double valor, double tipica) {
  // A zero `tipica` does not trap in floating point: a positive value becomes infinity and ends as
  // 999, while 0 / 0 is NaN and ends as 0.
  const double p = redondear_mitad_fuera(valor / tipica * 100.0);
  if (!(p > 0)) return 0;  // negative and NaN
  return p > 999 ? 999 : std::uint32_t(p);
}

SpeedTestResult build_speed_test_result(const std::string& letra, const VolumeDiskInfo& d, std::uint32_t mb,
                                        const SpeedTestMeasurement& m, const std::string& archivo) {
  SpeedTestResult r;
  r.letra = letra;
  r.disco = d.disk_number;
  r.mb_prueba = mb;
  r.escritura_secuencial = m.escritura;
  r.lectura_secuencial = m.lectura;
  r.lectura_aleatoria_4k = m.aleatoria;
  r.iops_4k = m.iops;
  r.segundos = m.segundos;
  r.archivo_temporal = archivo;
  // A known PCIe generation is written into the text, for example "NVMe Gen4", because
  // `typical_random_speed` takes the generation from that string. Otherwise the bus name is used
  // as it is.
  const std::string origen = d.pcie_generation ? "NVMe Gen" + std::to_string(*d.pcie_generation) : d.bus;
  r.tipica_secuencial = typical_sequential_speed(origen, d.medium);
  r.tipica_4k = typical_random_speed(origen, d.medium);
  r.pct_secuencial = percent_of_typical(m.lectura, double(r.tipica_secuencial));
  r.pct_4k = percent_of_typical(m.aleatoria, r.tipica_4k);
  const auto clase = describe_disk_class(d.bus, d.medium, d.pcie_generation);
  r.clase = clase.es;
  r.clase_en = clase.en;
  const double redondeada = redondear_mitad_fuera(m.lectura);
  // Converting NaN, infinity or a negative number to an unsigned integer is undefined, so those
  // cases become 0 first.
  const std::uint64_t lee = std::isfinite(redondeada) && redondeada > 0 ? std::uint64_t(redondeada) : 0;
  r.nota = "Tu disco lee a " + format_thousands(lee, true) + " MB/s: el " + std::to_string(r.pct_secuencial) +
           " % de lo típico para un " + r.clase + " (unos " + format_thousands(r.tipica_secuencial, true) + " MB/s).";
  r.nota_en = "Your drive reads at " + format_thousands(lee, false) + " MB/s: " + std::to_string(r.pct_secuencial) +
              "% of what is typical for its class (" + r.clase_en + ", about " +
              format_thousands(r.tipica_secuencial, false) + " MB/s).";
  // The hint depends on the sequential read alone; slow writes or slow random reads do not add it.
  if (r.pct_secuencial < 50) {
    r.nota += " Puede estar ocupado con otra tarea, caliente, muy lleno o conectado a un puerto más lento.";
    r.nota_en += " It may be busy, hot, very full, or connected to a slower port.";
  }
  return r;
}

std::size_t remove_stale_speed_test_files(const std::string& carpeta) {
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::nombres);
  if (!h) return 0;
  // Names are gathered first and deleted after the listing, so the folder does not change while it
  // is being walked.
  std::vector<std::string> viejos;
  win::WIN32_FIND_DATAW e;
  while (h->FindNextFileW(e)) {
    const std::string_view n = e.cFileName;
    if (!n.starts_with("velocidad-") || !n.ends_with(".tmp") || (e.dwFileAttributes & win::kFileAttributeDirectory))
      continue;
    // 10 is the length of the prefix and 14 that of prefix plus extension: "velocidad-1234.tmp"
    // has 18 characters, which leaves 4, "1234". The prefix and extension cannot overlap, so a
    // name that got here has at least 14.
    const std::string_view cifras = n.substr(10, n.size() - 14);
    // Ten digits are enough for any 32-bit process id and keep `stoull` from overflowing;
    // ten-digit numbers that are still too large are dropped below.
    if (cifras.empty() || cifras.size() > 10 || cifras.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    const std::uint64_t pid = std::stoull(std::string(cifras));
    // The file of this process or of a running one may be in use. If a dead process's id has been
    // taken by another, its file stays until a later sweep.
    if (pid > 0xFFFFFFFFull || pid == win::GetCurrentProcessId() || win::process_is_running(std::uint32_t(pid)))
      continue;
    viejos.push_back(carpeta + "\\" + std::string(n));
  }
  std::size_t quitados = 0;
  for (const auto& r : viejos)
    if (win::DeleteFileW(r) == win::kErrorSuccess) ++quitados;
  return quitados;
}

std::size_t remove_stale_speed_test_files_everywhere() {
  std::size_t n = 0;
  if (const auto temp = win::GetEnvironmentVariableW("TEMP")) {
    std::string c = *temp;
    c = std::string(win::trim_trailing_backslashes(c));
    if (!c.empty()) n += remove_stale_speed_test_files(c);
  }
  const std::uint32_t letras = win::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A:, bit 1 for B: and so on; letters without a drive are skipped.
    if (!(letras & (1u << i))) continue;
    const std::string carpeta = std::string(1, char('A' + i)) + ":\\" + std::string(kSpeedTestFolderName);
    const std::size_t k = remove_stale_speed_test_files(carpeta);
    n += k;
    if (k) win::RemoveDirectoryW(carpeta);  // only when empty, as a finished test leaves it
  }
  return n;
}

// Expects `letra` in the form "C:". The temporary folder is used only when it lies on the system
// drive and that is the drive under test; otherwise the data would land on another disk, so a
// folder at the drive's own root is used.
std::variant<TestLocation, std::string> prepare_test_folder(const std::string& letra) {
  TestLocation t;
  const auto temp = win::GetEnvironmentVariableW("TEMP");
  if (letra == plataforma::system_drive() && temp && empieza_sin_caso(*temp, letra)) {
    std::string c = *temp;
    c = std::string(win::trim_trailing_backslashes(c));
    t.carpeta = c;
  } else {
    t.carpeta = letra + "\\" + std::string(kSpeedTestFolderName);
    // Creating comes before checking: success proves the folder is new. On failure, whatever the
    // code, an existing folder is accepted only if `carpeta_propia` approves it, and
    // `carpeta_creada` stays false so that it is not removed later.
    const win::CodigoError e = win::CreateDirectoryW(t.carpeta);
    if (e == win::kErrorSuccess) {
      t.carpeta_creada = true;
      win::SetFileAttributesW(t.carpeta, win::kFileAttributeHidden);
    } else if (!carpeta_propia(t.carpeta, letra + "\\")) {
      // A link, junction or mount point planted here would aim our writes
      // elsewhere, also in look-only mode and when elevated: refused.
      return "No se pudo crear la carpeta de prueba en " + letra + " (" + win::format_os_error(e) + ").";
    }
  }
  // The process id in the name is what `remove_stale_speed_test_files` reads to tell whether the
  // owner still runs.
  t.archivo = t.carpeta + "\\velocidad-" + std::to_string(win::GetCurrentProcessId()) + ".tmp";
  remove_stale_speed_test_files(t.carpeta);
  return t;
}

TestFileGuard::TestFileGuard(win::ArchivoDirecto archivo, TestLocation donde)
    : archivo_(std::move(archivo)), donde_(std::move(donde)) {}

TestFileGuard::~TestFileGuard() { release(); }

// The order matters: the file is closed before its path is deleted, and the folder goes last
// because only an empty one can be removed. Delete-on-close may already have removed the file, so
// the results are not checked. The flag makes the destructor's later call do nothing.
void TestFileGuard::release() {
  if (liberado_) return;
  liberado_ = true;
  archivo_.close();
  win::DeleteFileW(donde_.archivo);
  if (donde_.carpeta_creada) win::RemoveDirectoryW(donde_.carpeta);
}

// Returns at once, without waiting for the test to end. The next accepted test clears the flag, so
// a cancel sent while nothing runs has no lasting effect.
nlohmann::ordered_json cancelar_velocidad(std::atomic<bool>& parar) {
  parar.store(true);
  return nullptr;
}

SpeedTestAnswer medir_velocidad(const std::string& letra_dada, std::optional<std::uint32_t> mb_dado,
                                SpeedTestEnvironment& env) {
  const std::uint32_t mb = clamp_test_size(mb_dado);
  // The exchange tests and sets in one step, so of two simultaneous calls only one gets through.
  if (env.en_curso->exchange(true))
    return idioma::pick_language_text("Ya hay una prueba de velocidad en curso.", "A speed test is already running.");
  Bandera bandera{*env.en_curso};  // armed only once the exchange was ours
  std::atomic<bool>& parar = *env.parar;
  // Cleared only after the running flag is ours; a refused second call must not undo a cancel
  // meant for the test in progress.
  parar.store(false);
  auto emitir_evento = [&](std::string_view nombre, const nlohmann::ordered_json& j) {
    if (env.emitir) env.emitir(nombre, j);
    else lib::emit_event(nombre, j);
  };

  std::optional<std::uint32_t> numero;
  if (env.inventario) numero = find_disk_number_for_letter(*env.inventario, letra_dada);
  const auto normal = normalize_drive_letter(letra_dada);
  if (!normal.letra) return normal.error;
  const std::string letra = *normal.letra;
  // Falls back to asking the volume when the cached list is absent or does not know the letter.
  // The number may still be missing, and the test then goes on with an empty link.
  if (!numero) numero = identify_volume_disk(letra).disk_number;
  const DiskLinkInfo enlace = numero ? probe_disk_link(*numero) : DiskLinkInfo{};

  ActivitySamplerHandle muestreo = start_activity_sampler(numero.has_value(), numero.value_or(0));
  // Sleeps in 25 ms slices so that a cancel ends the wait early; callers that care must read
  // `parar` afterwards.
  auto esperar = [&](std::chrono::nanoseconds cuanto) {
    const auto desde = win::monotono();
    while (!parar.load() && win::monotono() - desde < cuanto) win::Sleep(25ms);
  };
  // The sampler runs for 2.1 s before the test does any transfers, which gives the samples a
  // stretch free of its load.
  esperar(2100ms);
  if (parar.load()) {
    release_activity_sampler(muestreo);
    return idioma::translate_builtin("cancelado");
  }
  const std::int64_t inicio = segundos_unix();
  const std::uint64_t tam = std::uint64_t(mb) * kMiB;
  // Each progress event also sets the sampler's phase, so samples and events stay in step.
  ProgressEmitter avance = [&](int tipo, std::uint8_t pct) {
    muestreo.set_phase(sampler_phase_of(tipo));
    emitir_evento(kSpeedTestEvent, progress_payload(tipo, pct));
  };
  avance(0, 0);
  // From here a failure stops the sampler and drops its samples.
  auto fallar = [&](std::string texto) -> SpeedTestAnswer {
    (void)stop_activity_sampler(muestreo);
    return texto;
  };
  const auto espacio = win::GetDiskFreeSpaceExW(letra + "\\");
  if (!espacio) return fallar("No se puede usar la unidad " + letra + ".");
  // Asks for twice the file size: a 512 MiB test needs 1 GiB free, so the drive is not filled to
  // the brim.
  if (espacio->libre_para_usuario < 2 * tam)
    return fallar("Hace falta " + format_size(2 * tam, true) + " libres en " + letra + " para la prueba.");
  const VolumeDiskInfo disco = identify_volume_disk(letra);

  auto lugar = prepare_test_folder(letra);
  if (auto* e = std::get_if<std::string>(&lugar)) return fallar(*e);
  TestLocation donde = std::get<TestLocation>(lugar);
  auto abierto =
      win::ArchivoDirecto::CreateFileW(donde.archivo, kSpeedTestFileAccess, win::kCreateAlways, kSpeedTestFileFlags);
  if (!abierto) {
    // The guard does not exist yet, so a folder made for this test has to be removed by hand.
    if (donde.carpeta_creada) win::RemoveDirectoryW(donde.carpeta);
    // Refused on purpose where the writes would not reach the drive.
    if (abierto.error() == win::kErrorInvalidParameter)
      return fallar(idioma::fill_text_placeholders(
          "La unidad {letra} no deja escribir directo al disco, sin pasar por la memoria (como un disco en memoria "
          "RAM): su velocidad no se puede medir.",
          "Drive {letra} doesn't allow writing straight to the disk, bypassing memory (like a RAM disk): its speed "
          "can't be measured.",
          {{"letra", letra}}));
    return fallar("No se pudo crear el archivo de prueba: " + win::format_os_error(abierto.error()));
  }
  std::variant<SpeedTestMeasurement, std::string> medida;
  {
    TestFileGuard guarda(std::move(*abierto), donde);
    medida = run_speed_test(guarda.file(), tam, parar, avance);
    // Sent before the release, and also after a failed or cancelled run, since the file is cleaned
    // up in those cases too.
    avance(4, 0);
    guarda.release();
  }
  SpeedTestResult resultado;
  const auto* m = std::get_if<SpeedTestMeasurement>(&medida);
  // Only a completed measurement is announced as finished. Its latency is recorded as the inverse
  // of the rate: 10,000 reads per second are 100,000 ns each.
  if (m) {
    avance(5, 0);
    resultado = build_speed_test_result(letra, disco, mb, *m, donde.archivo);
    // The walk's and the duplicates' choice of threads takes this over a probe.
    if (m->iops > 0 && !letra.empty())
      win::record_random_read_latency(letra[0], std::chrono::nanoseconds(std::llround(1e9 / m->iops)));
  }
  // Taken before the closing wait, so `inicio` to `fin` covers neither the quiet stretch before
  // the test nor the one after it.
  const std::int64_t fin = segundos_unix();
  muestreo.set_phase(kFaseDespues);
  if (!m) return fallar(std::get<std::string>(medida));
  // Leaves 0.6 s of samples after the load. A cancel here only shortens the wait; the finished
  // result is still returned.
  esperar(600ms);
  // The values follow the member order of `SpeedTestRun`. Stopping the sampler here yields the
  // samples, so it must come after the wait.
  SpeedTestRun corrida{letra, numero, enlace, stop_activity_sampler(muestreo), resultado, inicio, fin};
  nlohmann::ordered_json respuesta;
  respuesta["velocidad"] = to_json(resultado);
  respuesta["diagnostico"] = env.diagnosticar ? env.diagnosticar(corrida) : nlohmann::ordered_json(nullptr);
  return respuesta;
}

}  // namespace salud
