#include "app/tarea.h"

#include <cstdio>
#include <thread>

#include "app/avisos.h"
#include "app/registro_app.h"
#include "idioma/idioma.h"
#include "plataforma/programas.h"
#include "plataforma/tiempo.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/ruta_windows.h"

namespace app {
namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

bool bisiesto(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

int dias_del_mes(int a, int m) {
  static constexpr int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && bisiesto(a) ? 29 : D[m - 1];
}

std::string dos(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// Strips trailing blanks (ASCII and the usual Unicode spaces are enough for a tool's message).
std::string recortar(std::string s) {
  auto blanco = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blanco(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blanco(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

}  // namespace

std::pair<int, int> read_task_time(std::string_view h) {
  if (h.size() == 5 && h[2] == ':' && digito(h[0]) && digito(h[1]) && digito(h[3]) && digito(h[4])) {
    int hh = (h[0] - '0') * 10 + (h[1] - '0');
    int mm = (h[3] - '0') * 10 + (h[4] - '0');
    if (hh < 24 && mm < 60) return {hh, mm};
  }
  return {13, 0};
}

FechaHora start_boundary(const FechaHora& a, int hora, int minuto) {
  FechaHora r{a.anio, a.mes, a.dia, hora, minuto};
  bool ya = a.hora > hora || (a.hora == hora && a.minuto >= minuto);
  if (ya) return r;
  if (--r.dia == 0) {
    if (--r.mes == 0) {
      r.mes = 12;
      --r.anio;
    }
    r.dia = dias_del_mes(r.anio, r.mes);
  }
  return r;
}

std::string task_definition(const FechaHora& f, bool semanal, std::string_view programa) {
  std::string inicio =
      std::to_string(f.anio) + "-" + dos(f.mes) + "-" + dos(f.dia) + "T" + dos(f.hora) + ":" + dos(f.minuto) + ":00";
  std::string plan = semanal ? "      <ScheduleByWeek>\n"
                               "        <DaysOfWeek>\n"
                               "          <Monday />\n"
                               "        </DaysOfWeek>\n"
                               "        <WeeksInterval>1</WeeksInterval>\n"
                               "      </ScheduleByWeek>\n"
                             : "      <ScheduleByDay>\n"
                               "        <DaysInterval>1</DaysInterval>\n"
                               "      </ScheduleByDay>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Description>Quorvane</Description>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n"
         "    <CalendarTrigger>\n"
         "      <StartBoundary>" +
         inicio +
         "</StartBoundary>\n"
         "      <Enabled>true</Enabled>\n" +
         plan +
         "    </CalendarTrigger>\n"
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <AllowHardTerminate>true</AllowHardTerminate>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
         "    <IdleSettings>\n"
         "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
         "      <RestartOnIdle>false</RestartOnIdle>\n"
         "    </IdleSettings>\n"
         "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
         "    <Enabled>true</Enabled>\n"
         "    <Hidden>false</Hidden>\n"
         "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
         "    <WakeToRun>false</WakeToRun>\n"
         "    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>\n"
         "    <Priority>7</Priority>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" +
         escape_xml(programa) +
         "</Command>\n"
         "      <Arguments>--segundo-plano</Arguments>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

std::string utf16le_with_bom(std::string_view s) {
  std::string r = "\xFF\xFE";
  auto unidad = [&](std::uint32_t u) {
    r += static_cast<char>(u & 0xFF);
    r += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else cp = 0xFFFD, n = 1;
    if (i + n > s.size()) cp = 0xFFFD, n = s.size() - i;
    for (std::size_t k = 1; k < n && cp != 0xFFFD; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) {
        cp = 0xFFFD;
        n = k;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unidad(0xD800 + (cp >> 10));
      unidad(0xDC00 + (cp & 0x3FF));
    } else {
      unidad(cp);
    }
  }
  return r;
}

std::optional<std::string> set_scheduled_task(const lib::Ajustes& a, const ServiciosTarea& s) {
  const std::string nombre(NOMBRE_TAREA);
  if (a.programado != "diario" && a.programado != "semanal") {
    s.schtasks({"/Delete", "/TN", nombre, "/F"});
    return std::nullopt;
  }
  auto [hh, mm] = read_task_time(a.hora);
  FechaHora inicio = start_boundary(s.ahora(), hh, mm);
  std::string xml = task_definition(inicio, a.programado == "semanal", s.programa());
  std::string carpeta = s.temporal() + "\\quorvane-tarea-" + s.id_nuevo();
  if (auto e = s.crear_carpeta(carpeta)) return e;
  std::string archivo = carpeta + "\\tarea.xml";
  std::optional<std::string> error = s.escribir(archivo, utf16le_with_bom(xml));
  if (!error) {
    auto salida = s.schtasks({"/Create", "/TN", nombre, "/XML", archivo, "/F"});
    if (!salida) error = idioma::pick_language_text("No se pudo ejecutar schtasks.exe.", "Couldn't run schtasks.exe.");
    else if (salida->fallo) error = *salida->fallo;
    else if (salida->codigo != 0) {
      error = recortar(salida->errores);
      // A tool that fails without a word still gets a text the user can act on.
      if (error->empty())
        error = idioma::fill_text_placeholders("schtasks.exe terminó con el código {codigo} sin decir por qué.",
                                               "schtasks.exe ended with code {codigo} without saying why.",
                                               {{"codigo", std::to_string(salida->codigo)}});
    }
  }
  s.borrar_archivo(archivo);
  s.borrar_carpeta(carpeta);
  return error;
}

SalidaHerramienta run_tool_capturing_errors(std::string_view herramienta, const std::vector<std::string>& argumentos,
                                            std::uint64_t limite) {
  SalidaHerramienta r;
  win::InicioProceso inicio;
  inicio.programa = plataforma::system_tool_path(herramienta);
  inicio.argumentos = argumentos;
  inicio.salida = win::Manejador::nulo;
  inicio.errores = win::Manejador::tuberia;
  auto p = win::Proceso::CreateProcessW(inicio);
  if (!p) {
    r.fallo = win::format_os_error(p.error());
    return r;
  }
  // The error output is read beside the wait, so a tool that writes much never blocks on a full pipe.
  std::string errores;
  std::optional<win::Tuberia> tubo = p->take_stderr();
  std::thread lector([&] {
    if (!tubo) return;
    if (auto t = tubo->read_to_end()) errores = std::move(*t);
  });
  const std::uint64_t ms = limite * 1000;
  if (p->WaitForSingleObject(static_cast<win::DWORD>(ms)) != win::kWaitObject0) {
    p->TerminateProcess(1);
    p->WaitForSingleObject();
    r.fallo =
        idioma::fill_text_placeholders("{programa} no terminó en {segundos} segundos y se lo detuvo.",
                                       "{programa} didn't finish within {segundos} seconds and was stopped.",
                                       {{"programa", std::string(herramienta)}, {"segundos", std::to_string(limite)}});
  }
  lector.join();
  auto codigo = p->GetExitCodeProcess();
  r.codigo = codigo ? *codigo : 1;
  r.errores = win::utf8_lossy(errores);
  return r;
}

ServiciosTarea real_task_services() {
  ServiciosTarea s;
  s.schtasks = [](const std::vector<std::string>& a) -> std::optional<SalidaHerramienta> {
    return run_tool_capturing_errors("schtasks.exe", a, LIMITE_SCHTASKS_SEGUNDOS);
  };
  s.ahora = [] {
    win::SYSTEMTIME t = win::GetLocalTime();
    return FechaHora{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute};
  };
  s.programa = [] { return helper_executable_path(); };
  s.temporal = [] { return std::string(win::trim_trailing_backslashes_keep_root(win::GetTempPathW())); };
  s.id_nuevo = [] { return plataforma::new_random_id(); };
  s.crear_carpeta = [](const std::string& c) -> std::optional<std::string> {
    if (auto e = win::CreateDirectoryW(c)) return win::format_os_error(e);
    return std::nullopt;
  };
  s.escribir = [](const std::string& r, const std::string& b) -> std::optional<std::string> {
    auto f = win::Archivo::CreateFileW(r, win::kGenericWrite, win::kCreateNew);
    if (!f) return win::format_os_error(f.error());
    if (auto e = f->write_all(b)) return win::format_os_error(e);
    if (auto e = f->close()) return win::format_os_error(e);
    return std::nullopt;
  };
  s.borrar_archivo = [](const std::string& r) { win::DeleteFileW(r); };
  s.borrar_carpeta = [](const std::string& c) { win::RemoveDirectoryW(c); };
  return s;
}

std::optional<std::string> set_scheduled_task(const lib::Ajustes& a) {
  return set_scheduled_task(a, real_task_services());
}

}  // namespace app
