/*
 * Gathers what can be learned about one physical drive into a HealthReport. The drive is opened
 * first, and failing that is the one error returned; a later source that gives nothing leaves its
 * fields unset. The bus type picks the NVMe log or the SMART pages, then the Windows temperature
 * and the PowerShell counters mostly fill gaps, so the order of the steps decides whose value
 * wins. Along the way `fuentes` records which sources answered and `faltan` what administrator
 * rights might add. The closing sentences and the verdict are built from the finished result.
 */
#include "salud/constructor.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "plataforma/programas.h"
#include "plataforma/texto.h"
#include "salud/consultas.h"
#include "salud/numeros.h"
#include "salud/smart.h"
#include "salud/veredicto.h"
#include "win/archivos.h"
#include "win/errores.h"
#include "win/token.h"
#include "win/guiones.h"

namespace salud {

namespace {

// `admin` marks a source that failed while the process was not elevated and that elevation might
// unlock; it is false for sources that answered.
HealthSource fuente(std::string nombre, bool ok, bool admin, std::string es, std::string en) {
  return HealthSource{std::move(nombre), ok, admin, std::move(es), std::move(en)};
}

// Noun phrases with their article where the language needs one, because they are joined and placed
// inside the "Para ver ..." and "to see" sentences at the end.
struct Faltante {
  std::string es, en;
};

}  // namespace

// The number is written in decimal between the two script halves, so the caller adds nothing but
// digits to the script.
std::string reliability_script(std::uint32_t numero) {
  return std::string(win::guiones::kConfiabilidadAntes) + std::to_string(numero) +
         std::string(win::guiones::kConfiabilidadDespues);
}

// Reads a number, or a string holding a decimal integer. Numbers out of range are clamped to the
// nearest limit, while strings out of range give nullopt, as do a missing key and other JSON
// types.
std::optional<std::int64_t> json_signed_field(const nlohmann::json& valor, std::string_view clave) {
  if (!valor.is_object()) return std::nullopt;
  const auto it = valor.find(clave);
  if (it == valor.end()) return std::nullopt;
  const auto& m = *it;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min(),
                         kMax = std::numeric_limits<std::int64_t>::max();
  // Must come before the integer test, which is also true for unsigned values; reading a value
  // above kMax as signed would wrap it.
  if (m.is_number_unsigned()) {
    const auto u = m.get<std::uint64_t>();
    return u > std::uint64_t(kMax) ? kMax : std::int64_t(u);
  }
  if (m.is_number_integer()) return m.get<std::int64_t>();
  if (m.is_number_float()) {
    const double x = m.get<double>();
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    // As a double this constant is 2^63, one above kMax, so `>=` catches the values whose
    // conversion to int64 would be undefined. Fractions are already cut toward zero: -2.7 gives
    // -2.
    if (t >= 9223372036854775807.0) return kMax;
    if (t <= -9223372036854775808.0) return kMin;
    return std::int64_t(t);
  }
  if (!m.is_string()) return std::nullopt;
  const std::string_view s = plataforma::trim_unicode_space(m.get_ref<const std::string&>());
  std::size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
  // Rejects an empty string and a lone sign. Just one sign is taken, so "+-5" fails at the digit
  // test.
  if (i == s.size()) return std::nullopt;
  // Accumulated negative so that the lowest value fits.
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int dig = s[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. With v at -922337203685477580,
    // the digit 8 gives a limit of the same value and passes, reaching kMin exactly; the digit 9
    // gives ...579 and is rejected.
    if (v < (kMin + dig) / 10) return std::nullopt;
    v = v * 10 - dig;
  }
  if (!negativo) {
    // kMin has no positive counterpart, so "9223372036854775808" is refused while the same digits
    // with a minus sign are accepted.
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

std::variant<HealthReport, std::string> build_health_report(std::uint32_t numero) {
  HealthReport r;
  r.numero = numero;
  // If the elevation check itself fails, the process is treated as not elevated.
  const bool elevado = win::token_is_elevated().value_or(false);
  r.es_admin = elevado;

  // Asks for no read or write access; the steps that need more open a second handle of their own.
  auto abierto = open_physical_drive(numero, 0);
  if (auto* f = std::get_if<FalloConsulta>(&abierto)) {
    std::string texto;
    if (auto* c = std::get_if<win::DWORD>(&f->motivo)) texto = win::format_os_error(*c);
    else texto = std::get<std::string>(f->motivo);
    return "No se pudo abrir el disco " + std::to_string(numero) + ": " + texto;
  }
  Manejador h = std::move(std::get<Manejador>(abierto));
  std::vector<Faltante> faltan;
  // Becomes true once the NVMe log or SMART attributes have been decoded. It decides below whether
  // the Windows counters count as missing and whether USB is reported as blocking SMART.
  bool propios = false;

  if (auto d = read_device_descriptor(*h)) {
    r.modelo = d->modelo;
    r.firmware = d->firmware;
    r.serie = d->serie;
    r.bus = bus_type_name(d->bus);
  }
  {
    auto p = query_storage_property(*h, kStorageDeviceSeekPenaltyProperty, 12);
    // The flag follows two 4-byte header fields, so it is byte 8 and the answer must have at least
    // 9 bytes. Nonzero means seeking costs time, hence "HDD"; without an answer `medio` keeps its
    // initial value, and the wear and motor-start counters below depend on it.
    if (auto* b = std::get_if<std::string>(&p))
      if (b->size() >= 9) r.medio = (*b)[8] != 0 ? "HDD" : "SSD";
  }

  if (r.bus == "NVMe") {
    auto id = query_protocol_specific_data(*h, kProtocolTypeNvme, kDataTypeIdentify, 1, 4096);
    if (auto* p = std::get_if<std::string>(&id))
      if (auto n = parse_nvme_identify(*p)) {
        // Replaces the model, serial and firmware taken from the general descriptor. The
        // temperature limits set here take precedence over those Windows reports later.
        r.modelo = n->model;
        r.serie = n->serial;
        r.firmware = n->firmware;
        r.temperatura_aviso = n->warning_temp_c;
        r.temperatura_critica = n->critical_temp_c;
      }
    auto log = query_protocol_specific_data(*h, kProtocolTypeNvme, kDataTypeLogPage, 2, 512);
    auto es_denegado = [](const Consulta<std::string>& c) {
      const auto* f = std::get_if<FalloConsulta>(&c);
      // Comparing whole variants checks the kind and the value together, so a failure described by
      // text does not count as denied.
      return f && f->motivo == std::variant<win::DWORD, std::string>(win::DWORD(win::kErrorAccessDenied));
    };
    // Some drivers hand the log only to a handle opened for reading and writing.
    if (es_denegado(log) && elevado) {
      auto rw = open_physical_drive(numero, win::kGenericRead | win::kGenericWrite);
      if (auto* m = std::get_if<Manejador>(&rw)) {
        // Overwrites the first answer even if this one fails, so the message chosen below
        // describes the second attempt. If the second handle cannot be opened, the denial stands.
        log = query_protocol_specific_data(**m, kProtocolTypeNvme, kDataTypeLogPage, 2, 512);
      }
    }
    std::optional<NvmeHealthLog> decodificado;
    if (auto* p = std::get_if<std::string>(&log)) decodificado = parse_nvme_health_log(*p);
    // A log that arrived but could not be parsed also lands here. It is not a denial, so it is
    // reported as not provided by the driver.
    if (!decodificado) {
      if (es_denegado(log)) {
        r.fuentes.push_back(fuente("Registro de salud NVMe", false, !elevado, "Windows pide permisos de administrador.",
                                   "Windows requires administrator rights."));
        if (!elevado) faltan.push_back({"el registro de salud NVMe", "the NVMe health log"});
      } else {
        r.fuentes.push_back(fuente("Registro de salud NVMe", false, false, "El controlador del disco no lo entrega.",
                                   "The storage driver does not provide it."));
      }
    } else {
      propios = true;
      apply_nvme_health_log(r, *decodificado);
      r.fuentes.push_back(fuente("Registro de salud NVMe", true, false, "Leído del disco (página 0x02).",
                                 "Read from the drive (log page 0x02)."));
    }
  } else {
    std::optional<std::string> valores, umbrales;
    bool denegado = false;
    // Reading the pages directly needs a read-write handle, so it is tried only when elevated.
    // Thresholds are requested once the data page has been read, and their failure does not
    // discard the data.
    if (elevado) {
      auto rw = open_physical_drive(numero, win::kGenericRead | win::kGenericWrite);
      if (auto* m = std::get_if<Manejador>(&rw)) {
        auto v = read_smart_page(**m, kSmartReadData);
        if (auto* p = std::get_if<std::string>(&v)) {
          valores = *p;
          auto u = read_smart_page(**m, kSmartReadThresholds);
          if (auto* q = std::get_if<std::string>(&u)) umbrales = *q;
        } else if (std::get<win::DWORD>(v) == win::kErrorAccessDenied) {
          denegado = true;
        }
      } else if (auto* f = std::get_if<FalloConsulta>(&rw);
                 f->motivo == std::variant<win::DWORD, std::string>(win::DWORD(win::kErrorAccessDenied))) {
        denegado = true;
      }
    }
    // Second route, on the handle that is already open. It yields attribute data but no
    // thresholds, so the thresholds row below is then marked as not read.
    if (!valores) {
      std::string salida(win::kPredictFailureSize, '\0');
      win::DWORD devueltos = 0;
      const win::CodigoError e =
          h->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, salida.data(), salida.size(), devueltos);
      if (e == win::kErrorSuccess) {
        // The vendor data starts after the 4-byte prediction field. A block of zeros is treated as
        // no data, leaving `valores` empty.
        const std::string_view vendedor = std::string_view(salida).substr(4, win::kSmartPageSize);
        if (vendedor.find_first_not_of('\0') != std::string_view::npos) valores = std::string(vendedor);
      } else if (e == win::kErrorAccessDenied) {
        denegado = true;
      }
    }
    if (!valores) {
      const bool admin = denegado && !elevado;
      // USB is tested before the denial, so the adapter is named even when access was refused;
      // `admin` still tells whether elevation might help.
      if (r.bus == "USB")
        r.fuentes.push_back(fuente("SMART (atributos)", false, admin, "El adaptador USB no deja pasar el SMART.",
                                   "The USB adapter does not pass SMART through."));
      else if (denegado)
        r.fuentes.push_back(fuente("SMART (atributos)", false, admin, "Windows pide permisos de administrador.",
                                   "Windows requires administrator rights."));
      else
        r.fuentes.push_back(fuente("SMART (atributos)", false, admin, "El disco o su controlador no entregan SMART.",
                                   "The drive or its driver does not provide SMART."));
      if (admin) faltan.push_back({"los atributos SMART", "the SMART attributes"});
    } else {
      r.atributos = smart_attribute_rows(*valores, umbrales ? &*umbrales : nullptr, r.medio, r.modelo);
      // A page without usable rows leaves `propios` false, so the later steps treat the drive as
      // having given no data of its own.
      if (!r.atributos.empty()) {
        fields_from_smart_rows(r);
        propios = true;
        r.fuentes.push_back(fuente("SMART (atributos)", true, false, "Leído del disco.", "Read from the drive."));
        if (umbrales && umbrales->size() >= 4) {
          r.fuentes.push_back(fuente("SMART (umbrales)", true, false, "Leído del disco.", "Read from the drive."));
        } else {
          r.fuentes.push_back(fuente("SMART (umbrales)", false, !elevado,
                                     "Los umbrales de falla sólo se leen como administrador.",
                                     "Failure thresholds can only be read as administrator."));
          if (!elevado) faltan.push_back({"los umbrales de falla SMART", "the SMART failure thresholds"});
        }
      } else {
        r.fuentes.push_back(fuente("SMART (atributos)", false, false, "El disco devolvió datos vacíos.",
                                   "The drive returned empty data."));
      }
    }
  }

  if (auto t = read_temperature_property(*h)) {
    // Each value is taken only if still unset, so readings from the drive's own log or attributes
    // are kept.
    if (!r.temperatura) r.temperatura = t->actual;
    if (!r.temperatura_aviso) r.temperatura_aviso = t->aviso;
    if (!r.temperatura_critica) r.temperatura_critica = t->critica;
    r.fuentes.push_back(fuente("Temperatura (Windows)", true, false, "Informada por el controlador de Windows.",
                               "Reported by the Windows storage driver."));
  }
  // Closes the drive before the script starts, so the handle is not held while PowerShell runs.
  h.reset();

  const auto salida = plataforma::run_powershell_script(reliability_script(numero), kReliabilityScriptLimitSeconds);
  const nlohmann::json doc = salida ? parse_script_json(*salida) : nlohmann::json();
  // Read outside the `hay` test, so the Windows health status does not depend on the counters
  // being there.
  r.salud_windows = json_text_field(doc, "salud");
  if (json_flag_field(doc, "hay")) {
    auto temp = [&](const char* k) -> std::optional<std::int32_t> {
      const auto v = json_signed_field(doc, k);
      // Keeps 1 to 149, so 0 and 150 are both dropped. The range also makes the cast to 32 bits
      // exact.
      if (!v || *v < 1 || *v > 149) return std::nullopt;
      return std::int32_t(*v);
    };
    if (!r.temperatura) r.temperatura = temp("temp");
    if (!r.temperatura_max) r.temperatura_max = temp("tempmax");
    if (!r.horas_encendido) r.horas_encendido = json_unsigned_field(doc, "horas");
    // Wear is taken for an SSD alone and motor starts for an HDD alone. The clamp stops a large
    // value from wrapping: 4294967296 would otherwise become 0.
    if (!r.desgaste_pct && r.medio == "SSD")
      if (auto w = json_unsigned_field(doc, "desgaste"))
        r.desgaste_pct = std::uint32_t(std::min<std::uint64_t>(*w, std::numeric_limits<std::uint32_t>::max()));
    if (!r.arranques_motor && r.medio == "HDD") r.arranques_motor = json_unsigned_field(doc, "arranques");
    // Unlike the fields above, the two error counts are assigned without checking for an earlier
    // value.
    r.errores_lectura = json_unsigned_field(doc, "lect");
    r.errores_escritura = json_unsigned_field(doc, "escr");
    r.fuentes.push_back(fuente("Contadores de Windows", true, false, "Get-StorageReliabilityCounter.",
                               "Get-StorageReliabilityCounter."));
  } else if (elevado) {
    r.fuentes.push_back(fuente("Contadores de Windows", false, false, "Windows no tiene contadores para este disco.",
                               "Windows has no counters for this drive."));
  } else {
    r.fuentes.push_back(fuente("Contadores de Windows", false, true, "Windows sólo los entrega a un administrador.",
                               "Windows only provides them to an administrator."));
    // Counters are asked for only when the drive gave nothing itself. Without elevation, a refused
    // SMART read lists both the attributes and the counters, while attributes read without
    // thresholds list the thresholds alone.
    if (!propios) faltan.push_back({"los contadores de confiabilidad de Windows", "Windows reliability counters"});
  }

  r.smart_bloqueado_usb = r.bus == "USB" && !propios;
  // An empty list leaves `requiere_admin` and both sentences untouched, so elevation is suggested
  // only when a named item is missing.
  if (!faltan.empty()) {
    std::vector<std::string> es, en;
    for (const auto& f : faltan) {
      es.push_back(f.es);
      en.push_back(f.en);
    }
    r.requiere_admin = true;
    r.que_falta = "Para ver " + join_with_conjunction(es, "y") + " hay que abrir Quorvane como administrador.";
    r.que_falta_en = "Run Quorvane as administrator to see " + join_with_conjunction(en, "and") + ".";
  }
  // Has to come last, because it works from the report alone and needs the fields filled in above.
  health_verdict_texts(r);
  return r;
}

// Drops the error text: the caller gets nullopt when the drive could not be opened, but not the
// reason.
std::optional<HealthReport> try_build_health_report(std::uint32_t numero) {
  auto r = build_health_report(numero);
  if (auto* h = std::get_if<HealthReport>(&r)) return std::move(*h);
  return std::nullopt;
}

}  // namespace salud
