// Five whole reports, byte for byte against files read and checked by hand:
// no test, a healthy NVMe, a slow SSD with resets, a disturbed test and an
// overheating drive. QUORVANE_REGENERAR=1 writes the files anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostico/entradas.h"

namespace {

using namespace prueba_diag;

// The program's own test writing (phases 1 and 2) or reading (3 and 4) `mb`
// per second, the disk counters moving that plus `otros` read by others.
void prueba_completa(DiagnosisInputs& in, double mb, double otros, std::int32_t temp0, std::int32_t paso) {
  // All of these are running totals, as the real counters would be; the diagnosis works from
  // differences between samples.
  std::uint64_t leido = 0, escrito = 0, propio_l = 0, propio_e = 0, ocioso = 0, cpu = 0, otro = 0;
  // Fifteen samples half a second apart: two before the test, twelve in phases 1 to 4 and one
  // after.
  const std::uint8_t fases[] = {0, 0, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 5};
  double t = 0;
  std::int32_t temp = temp0;
  for (std::uint8_t f : fases) {
    auto s = snap(t, f);
    const std::uint64_t movido = leido + escrito;
    // One request per megabyte, each taking 10,000 units of 100 ns, which makes 1 ms per request.
    con_disco(s, leido, escrito, ocioso, movido / 100, std::uint32_t(movido / 1'000'000), f >= 1 && f <= 4 ? 8 : 0);
    // Idle time is half of the kernel time that contains it, a steady 50 % load.
    con_cpu(s, cpu / 2, cpu, 0);
    con_proceso(s, in.process_id, "quorvane.exe", propio_l, propio_e, 0, 1);
    con_proceso(s, 900, "OneDrive.exe", otro, 0, 0, 4);
    s.temperatura = temp;
    in.samples.push_back(s);
    // The sample is stored before the totals advance, so what is added below shows up in the next
    // sample and belongs to the interval that starts in phase f.
    t += 0.5;
    const auto paso_mb = std::uint64_t(mb * 0.5e6);
    if (f == 1 || f == 2) escrito += paso_mb, propio_e += paso_mb;
    if (f == 3 || f == 4) leido += paso_mb, propio_l += paso_mb;
    // The same amount goes to the disk and to OneDrive.exe, so the disk total minus the program's
    // own bytes matches what that process shows.
    leido += std::uint64_t(otros * 0.5e6);
    otro += std::uint64_t(otros * 0.5e6);
    // Outside the test the disk idles 4e6 of each 5e6 units, so it is 20 % active; during the test
    // it gains no idle time and is 100 % active.
    ocioso += f >= 1 && f <= 4 ? 0 : 4'000'000;
    cpu += 5'000'000;
    temp += f >= 1 && f <= 4 ? paso : 0;
  }
}

// Neither speed_test nor test_window is set, and the samples are all in phase 0. They move 300 KB
// per half second, 0.6 MB/s, with the disk 2 % active.
DiagnosisInputs sin_prueba() {
  auto in = base();
  in.drive = "C:";
  in.is_system_drive = true;
  in.link_before.model = "WDC WDS500G2B0A";
  in.link_before.bus = "SATA";
  in.link_before.sata = salud::SataLink{6.0, 6.0};
  in.link_before.current_temp_c = 34;
  in.link_now = {};
  in.volume_security = {"", true, {}, true};
  in.power_scheme = PowerScheme{"381b4222-f694-41f0-9685-ff5bb260df2e", "Equilibrado"};
  in.power_status = {true, 1, 128, 255, 0};
  in.memory = MemoryStatus{48, 16'000'000'000, 8'320'000'000};
  auto a = snap(0, 0), b = snap(0.5, 0), c = snap(1.0, 0);
  con_disco(a, 0, 0, 0);
  con_disco(b, 100'000, 200'000, 4'900'000, 10'000, 10);
  con_disco(c, 200'000, 400'000, 9'800'000, 20'000, 20);
  in.samples = {a, b, c};
  return in;
}

DiagnosisInputs nvme_sano() {
  auto in = base();
  in.link_before.model = "Samsung SSD 990 PRO 2TB";
  in.link_before.firmware = "4B2QJXD7";
  in.link_before.pcie_link = salud::PcieLink{4, 4, 4, 4};
  in.link_before.current_temp_c = 41;
  in.link_before.warning_temp_c = 82;
  // Copy only once link_before is complete; after that the two readings differ just in
  // temperature, 41 against 49.
  in.link_now = in.link_before;
  in.link_now.current_temp_c = 49;
  in.speed_test = prueba(96, 88);
  in.speed_test->lectura_secuencial = 6890.4;
  in.speed_test->escritura_secuencial = 6120.75;
  in.test_window = std::make_pair(std::int64_t(in.now) - 30, std::int64_t(in.now) - 2);
  prueba_completa(in, 6500, 0, 41, 1);
  return in;
}

DiagnosisInputs ssd_con_reinicios() {
  auto in = base();
  in.link_before.model = "KINGSTON SNV2S1000G";
  in.link_before.firmware = "SBM02103";
  in.link_before.pcie_link = salud::PcieLink{3, 4, 4, 4};
  in.link_now = in.link_before;
  in.volume_free_bytes = 120'000'000'000;
  in.speed_test = prueba(22, 40);
  in.test_window = std::make_pair(std::int64_t(in.now) - 30, std::int64_t(in.now) - 2);
  // The first reset is 20 s old and falls inside the test window; the other eleven are about three
  // days old. That gives one during the test and twelve in 30 days.
  for (int i = 0; i < 12; ++i) {
    salud::StorageEvent e;
    e.segundos = std::int64_t(in.now) - (i == 0 ? 20 : 86'400 * 3 + i);
    e.origen = "stornvme";
    e.id = 129;
    e.disco = 1;
    in.storage_events->push_back(e);
    in.event_kinds.push_back(salud::StorageEventKind::reset);
  }
  // The health report is written by hand, not derived from the events, so its count of 12 must be
  // kept in step with the loop above.
  in.health = salud::HealthReport{};
  in.health->estado = "atencion";
  in.health->salud_pct = 71;
  in.health->veredicto = "Windows lo reinició 12 veces en 30 días.";
  in.health->veredicto_en = "Windows reset it 12 times in 30 days.";
  prueba_completa(in, 400, 0, 45, 0);
  return in;
}

DiagnosisInputs prueba_perturbada() {
  auto in = base();
  in.link_before.model = "CT1000MX500SSD1";
  in.link_before.bus = "SATA";
  in.link_before.sata = salud::SataLink{6.0, 6.0};
  in.link_now = in.link_before;
  in.speed_test = prueba(55, 45);
  in.test_window = std::make_pair(std::int64_t(in.now) - 30, std::int64_t(in.now) - 2);
  in.power_scheme = PowerScheme{"a1841308-3541-4fab-bc81-f71556f20b4a", ""};
  in.power_status = {true, 0, 0, 64, 0};
  in.volume_security = {"3", false, {{"Avast Antivirus", 1}}, true};
  // Others read 60 MB/s beside the test's 300, a ratio of 0.2.
  prueba_completa(in, 300, 60, 38, 0);
  return in;
}

DiagnosisInputs recalentado() {
  auto in = base();
  in.link_before.model = "WD_BLACK SN850X 1000GB";
  in.link_before.pcie_link = salud::PcieLink{4, 4, 4, 4};
  in.link_before.warning_temp_c = 80;
  in.link_before.critical_temp_c = 85;
  // The log must exist before its field is set, and before the copy to link_now, which then
  // differs by 2 minutes of warning time.
  in.link_before.nvme_health_log = salud::NvmeHealthLog{};
  in.link_before.nvme_health_log->minutos_aviso = 1200;
  in.link_now = in.link_before;
  in.link_now.nvme_health_log->minutos_aviso = 1202;
  in.speed_test = prueba(60, 70);
  in.test_window = std::make_pair(std::int64_t(in.now) - 30, std::int64_t(in.now) - 2);
  // From 70 degrees, twelve steps of 2 end at 94: the warning limit of 80 is reached after five
  // steps and the critical 85 is passed after eight.
  prueba_completa(in, 4000, 0, 70, 2);
  return in;
}

// Binary mode keeps line endings as they are, which a byte for byte comparison needs. A file that
// cannot be opened reads as empty, so the comparison fails.
std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Dorado, CincoInformesCompletos) {
  const std::pair<const char*, DiagnosisInputs> casos[] = {
      {"sin_prueba", sin_prueba()},
      {"nvme_sano", nvme_sano()},
      {"ssd_con_reinicios", ssd_con_reinicios()},
      {"prueba_perturbada", prueba_perturbada()},
      {"recalentado", recalentado()},
  };
  // Only the presence of the variable matters; setting it to 0 also regenerates.
  const bool regenerar = std::getenv("QUORVANE_REGENERAR") != nullptr;
  for (const auto& [nombre, in] : casos) {
    const std::string ruta = std::string(QUORVANE_FIXTURES) + "/diagnostico/" + nombre + ".json";
    const std::string hecho = write_diagnosis_json(diagnose_speed_test(in)).dump(2) + "\n";
    // The temporary stream closes at the end of this statement, so the read below sees the full
    // file. When regenerating, the report is compared with itself, so the new files have to be
    // read by hand. The directory must already exist.
    if (regenerar) std::ofstream(ruta, std::ios::binary) << hecho;
    EXPECT_EQ(hecho, leer(ruta)) << nombre;
  }
}

}  // namespace
