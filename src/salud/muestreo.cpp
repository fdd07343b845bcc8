/*
 * Samples a disk's counters, the processor times and the process table on a background thread.
 * start_activity_sampler creates the shared Estado, launches the thread and waits until the first
 * sample is in the list. The thread repeats until parar is set, then takes one last sample and
 * ends. terminar sets that flag, joins and only then moves the list out, so the list itself needs
 * no lock.
 */
#include "salud/muestreo.h"
#include "salud/costuras.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <mutex>

#include "salud/identificacion.h"
#include "salud/smart.h"
#include "win/actividad.h"
#include "win/proceso.h"
#include "win/reloj.h"

namespace salud {

namespace {

constexpr std::uint32_t kBusTypeNvme = 17;

// Reads n bytes as a little-endian number, from the last byte down: 34 12 gives 0x1234. The caller
// must make sure that at + n stays inside the buffer.
std::uint64_t le(const unsigned char* b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + std::size_t(i)];
  return v;
}

// Compares before adding, since the sum itself could wrap.
std::uint64_t suma_saturada(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Walks the entries through their next offsets, where 0 marks the last one. Image names are
// absolute addresses into this same buffer, so the table has to be parsed where the query wrote
// it, not from a copy.
void leer_tabla(const unsigned char* b, std::size_t largo, std::map<std::uint32_t, ProcessCounters>& mapa) {
  std::size_t at = 0;
  // at is tested first because largo - at would wrap if an offset jumped past the end.
  while (at <= largo && largo - at >= win::kProcessEntrySize) {
    const unsigned char* e = b + at;
    ProcessCounters p;
    p.pid = std::uint32_t(le(e, win::kSpiUniqueProcessId, 8));
    p.padre = std::uint32_t(le(e, win::kSpiInheritedFromUniqueProcessId, 8));
    p.bytes_leidos = le(e, win::kSpiReadTransferCount, 8);
    p.bytes_escritos = le(e, win::kSpiWriteTransferCount, 8);
    p.cpu = suma_saturada(le(e, win::kSpiUserTime, 8), le(e, win::kSpiKernelTime, 8));
    const std::size_t n = std::size_t(le(e, win::kSpiImageNameLength, 2));
    const std::uintptr_t texto = std::uintptr_t(le(e, win::kSpiImageNameBuffer, 8));
    const std::uintptr_t inicio = reinterpret_cast<std::uintptr_t>(b), fin = inicio + largo;
    // The name must lie wholly inside the table; otherwise it stays empty. Testing texto <= fin
    // first keeps fin - texto from wrapping.
    if (n != 0 && texto >= inicio && texto <= fin && n <= fin - texto) {
      // n counts bytes and a UTF-16 unit takes two, so 10 bytes give 5 units.
      std::u16string u(n / 2, u'\0');
      const unsigned char* t = b + (texto - inicio);
      for (std::size_t i = 0; i < u.size(); ++i) u[i] = char16_t(t[2 * i] | (t[2 * i + 1] << 8));
      p.nombre = win::WideCharToMultiByte(u);
    }
    if (p.pid == 0) p.nombre = "Idle";
    mapa[p.pid] = std::move(p);
    const std::uint32_t siguiente = std::uint32_t(le(e, win::kSpiNextEntryOffset, 4));
    if (siguiente == 0) break;
    at += siguiente;
  }
}

}  // namespace

// Works in 64 bits so that doubling cannot wrap, then caps the size and rounds it down to a
// multiple of 8. A first retry with 1,500,000 reported gives 2,031,616 + 65,536 = 2,097,152. If
// that is still short and 2,100,000 is reported, doubling wins and gives 4,194,304.
std::uint32_t next_process_buffer_size(std::uint32_t anterior, std::uint32_t informado, bool primer_reintento) {
  std::uint64_t t = primer_reintento ? std::max<std::uint64_t>(informado, 2'031'616) + 65'536
                                     : std::max<std::uint64_t>(2ull * anterior, std::uint64_t(informado) + 65'536);
  t = std::min<std::uint64_t>(t, 0xFFFFFFF8u);
  return std::uint32_t(t & ~std::uint64_t(7));
}

// The table can grow between two calls, so each retry asks for more than was reported. Any error
// other than a length mismatch ends at once with an empty map, as does running out of calls.
std::map<std::uint32_t, ProcessCounters> read_process_table(const ProcessTableQuery& consulta) {
  std::map<std::uint32_t, ProcessCounters> mapa;
  std::uint32_t tam = 1'048'576;
  std::vector<unsigned char> buffer;
  for (int llamada = 1; llamada <= 6; ++llamada) {
    buffer.assign(tam, 0);
    std::uint32_t devuelto = 0;
    const win::DWORD r = consulta(buffer.data(), tam, &devuelto);
    if (r == win::kStatusSuccess) {
      // A returned length of 0 or above the buffer size is not usable, so the whole buffer bounds
      // the walk instead.
      const std::size_t largo = devuelto && devuelto <= tam ? devuelto : tam;
      leer_tabla(buffer.data(), largo, mapa);
      return mapa;
    }
    if (r != win::kStatusInfoLengthMismatch) return mapa;
    tam = next_process_buffer_size(tam, devuelto, llamada == 1);
  }
  return mapa;
}

// An unknown number or a drive that does not open gives a closed probe, which later yields no
// temperature and no disk counters. If the descriptor cannot be read, is_nvme stays false.
DriveProbe open_drive_check_nvme(bool conocido, std::uint32_t numero) {
  DriveProbe p;
  if (!conocido) return p;
  auto h = open_physical_drive(numero, 0);
  auto* m = std::get_if<Manejador>(&h);
  if (!m) return p;
  p.opened = true;
  p.handle = std::move(*m);
  if (auto d = read_device_descriptor(*p.handle)) p.is_nvme = d->bus == kBusTypeNvme;
  return p;
}

// An NVMe drive is asked for its health log first: the composite value if valid, else the hottest
// sensor, so 41 and 47 give 47. With neither, or on another bus, the storage property answers.
std::optional<std::int32_t> read_drive_temperature(DriveProbe& p) {
  if (!p.opened || !p.handle) return std::nullopt;
  if (p.is_nvme) {
    if (auto log = read_nvme_health_temperature(*p.handle)) {
      if (log->compuesta_valida) return log->compuesta;
      if (!log->sensores.empty()) return *std::max_element(log->sensores.begin(), log->sensores.end());
    }
  }
  if (auto t = read_temperature_property(*p.handle)) return t->actual;
  return std::nullopt;
}

// ---- the thread ----

struct ActivitySamplerHandle::Estado {
  // Relaxed access is enough for both cells, since neither announces other data; the list is
  // handed over by the join.
  std::atomic<std::uint8_t> parar{0};
  std::atomic<std::uint8_t> fase{0};
  // Set before the thread starts and not changed afterwards, so the thread reads them without a
  // lock.
  bool conocido = false;
  std::uint32_t numero = 0;
  std::vector<RawActivitySample> lista;  // the thread's until the join
  // Set once the start sample is in the list: the owner's first phase change
  // cannot overtake it.
  std::mutex m;
  std::condition_variable cv;
  bool primera = false;
};

namespace {

// On failure s.disco stays false and the counters stay 0; those zeros are not readings.
void tomar_disco(DriveProbe& p, RawActivitySample& s) {
  if (!p.opened || !p.handle) return;
  unsigned char b[win::kDiskPerformanceSize] = {};
  win::DWORD devueltos = 0;
  // The last field read is the four bytes at 48, so at least 52 bytes must have come back.
  if (p.handle->DeviceIoControl(win::kIoctlDiskPerformance, nullptr, 0, b, sizeof b, devueltos) != win::kErrorSuccess ||
      devueltos < 52)
    return;
  s.disco = true;
  s.bytes_leidos = le(b, 0, 8);
  s.bytes_escritos = le(b, 8, 8);
  s.tiempo_lectura = le(b, 16, 8);
  s.tiempo_escritura = le(b, 24, 8);
  s.tiempo_ocioso = le(b, 32, 8);
  s.lecturas = std::uint32_t(le(b, 40, 4));
  s.escrituras = std::uint32_t(le(b, 44, 4));
  s.cola = std::uint32_t(le(b, 48, 4));
}

void muestrear(ActivitySamplerHandle::Estado* e_, std::vector<RawActivitySample>& lista);

// The flag changes under the mutex so that the owner cannot miss the notification between testing
// it and going to sleep. Later calls do nothing.
void avisar_primera(ActivitySamplerHandle::Estado& e) {
  {
    std::lock_guard<std::mutex> l(e.m);
    if (e.primera) return;
    e.primera = true;
  }
  e.cv.notify_all();
}

}  // namespace

// If the thread cannot start, the handle still has its state: running() is true, and a stop
// returns an empty list.
ActivitySamplerHandle start_activity_sampler(bool conocido, std::uint32_t numero) {
  ActivitySamplerHandle h;
  h.estado_ = std::make_shared<ActivitySamplerHandle::Estado>();
  h.estado_->conocido = conocido;
  h.estado_->numero = numero;
  if (costuras::sampler_thread_fails()) return h;
  try {
    // The thread holds its own reference, so the state lives at least as long as the thread does.
    auto estado = h.estado_;
    h.hilo_ = std::thread([estado] {
      try {
        muestrear(estado.get(), estado->lista);
      } catch (...) {
        // A failure inside the thread hands over nothing.
        estado->lista.clear();
      }
      // Also reached after a failure; without it, an exception before the first sample would leave
      // the owner waiting forever.
      avisar_primera(*estado);
    });
    std::unique_lock<std::mutex> l(h.estado_->m);
    h.estado_->cv.wait(l, [&] { return h.estado_->primera; });
  } catch (const std::system_error&) {
    // No thread: stop and release still work and give an empty list.
  }
  return h;
}

ActivitySamplerHandle& ActivitySamplerHandle::operator=(ActivitySamplerHandle&& o) noexcept {
  if (this != &o) {
    // Ends the current thread first, because assigning over a joinable std::thread terminates the
    // process.
    terminar();
    estado_ = std::move(o.estado_);
    hilo_ = std::move(o.hilo_);
  }
  return *this;
}

ActivitySamplerHandle::~ActivitySamplerHandle() { terminar(); }

// Takes effect from the next sample that reads it; does nothing on an empty or stopped handle.
void ActivitySamplerHandle::set_phase(std::uint8_t fase) {
  if (estado_) estado_->fase.store(fase, std::memory_order_relaxed);
}

// Blocks until the final sample is taken. The state is released afterwards, so a second call
// returns an empty list.
std::vector<RawActivitySample> ActivitySamplerHandle::terminar() {
  if (!estado_) return {};
  estado_->parar.store(1, std::memory_order_relaxed);
  std::vector<RawActivitySample> r;
  if (hilo_.joinable()) {
    hilo_.join();
    r = std::move(estado_->lista);
  }
  estado_.reset();
  return r;
}

std::vector<RawActivitySample> stop_activity_sampler(ActivitySamplerHandle& h) { return h.terminar(); }
void release_activity_sampler(ActivitySamplerHandle& h) { (void)h.terminar(); }

namespace {

// Whole seconds and the remainder are converted apart: 1,500,000,000 ns gives 1 + 0.5. A negative
// span gives 0.
double segundos(win::Monotono::duration d) {
  if (d.count() < 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return double(ns / 1'000'000'000) + double(ns % 1'000'000'000) / 1e9;
}

// k counts the samples already taken and also sets the next deadline.
void muestrear(ActivitySamplerHandle::Estado* e, std::vector<RawActivitySample>& lista) {
  DriveProbe sonda = open_drive_check_nvme(e->conocido, e->numero);
  const auto inicio = win::monotono();
  std::uint64_t k = 0;
  for (;;) {
    // The start sample is taken whatever the flag says, so a stop right after
    // the start still gives it and the final one.
    const bool parar = k > 0 && e->parar.load(std::memory_order_relaxed) != 0;
    RawActivitySample s;
    // Read on samples 0, 4, 8 and so on, about every two seconds, and on the last one.
    if (k % 4 == 0 || parar) s.temperatura = read_drive_temperature(sonda);
    // Taken after the temperature query, so a slow answer there does not separate the time from
    // the counters that follow.
    s.t = segundos(win::monotono() - inicio);
    s.fase = e->fase.load(std::memory_order_relaxed);
    tomar_disco(sonda, s);
    s.cpu = win::GetSystemTimes(s.cpu_ocioso, s.cpu_nucleo, s.cpu_usuario);
    s.procesos = read_process_table([](void* b, std::uint32_t t, std::uint32_t* d) {
      return win::NtQuerySystemInformation(win::kSystemProcessInformation, b, t, d);
    });
    lista.push_back(std::move(s));
    // Must come after push_back: the flag promises that the first sample is already in the list.
    if (k == 0) avisar_primera(*e);
    ++k;
    if (parar) break;
    // Counted from inicio rather than from the previous sample, so delays do not add up: sample 3
    // is due at 1.5 s. A sample that overruns is followed at once by the next.
    const auto plazo = inicio + kSamplerPeriod * k;
    for (;;) {
      if (e->parar.load(std::memory_order_relaxed)) break;
      const auto ahora = win::monotono();
      if (ahora >= plazo) break;
      // Sleeps at most 25 ms at a time so that a stop is noticed soon.
      win::Sleep(std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(25), plazo - ahora));
    }
  }
}

}  // namespace

}  // namespace salud
