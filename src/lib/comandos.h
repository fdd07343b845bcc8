#pragma once
// The command layer between the page and the backend: the table of every
// command the interface may call (name, where it runs, argument keys and
// their wire types), the reading and type-checking of the argument object,
// and the dispatcher that runs the small commands at once and every other
// body on a pool of worker threads. Bodies are plugged in by
// `plug_command_bodies` (src/comandos/cuerpos.cpp), one line per command; a
// command without a body answers one clear error text.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace comandos {

using json = nlohmann::json;

enum class Tipo { texto, textos, u32, u64, i64, lista_u32, booleano, objeto };
enum class Corre { al_momento, pool };

struct Parametro {
  std::string_view clave;
  Tipo tipo;
  bool opcional = false;
};

struct Comando {
  std::string_view nombre;
  Corre corre;
  std::span<const Parametro> parametros;
  int subsistema;
};

// Every command, in table order.
std::span<const Comando> tabla();
// Exact, case-sensitive lookup; nullptr for an unknown name.
const Comando* buscar(std::string_view nombre);

// One read argument value.
using Valor = std::variant<std::string, std::vector<std::string>, std::uint32_t, std::uint64_t, std::int64_t,
                           std::vector<std::uint32_t>, bool, json>;

// The arguments of one call after type-checking, by key. Optional arguments
// that were missing or null are absent.
class Argumentos {
 public:
  void poner(std::string_view clave, Valor v);
  bool tiene(std::string_view clave) const { return buscar_valor(clave) != nullptr; }

  const std::string& texto(std::string_view clave) const;
  const std::vector<std::string>& textos(std::string_view clave) const;
  std::uint32_t u32(std::string_view clave) const;
  std::uint64_t u64(std::string_view clave) const;
  std::int64_t i64(std::string_view clave) const;
  const std::vector<std::uint32_t>& lista_u32(std::string_view clave) const;
  bool booleano(std::string_view clave) const;
  const json& objeto(std::string_view clave) const;

  std::optional<std::string> texto_opcional(std::string_view clave) const;
  std::optional<bool> booleano_opcional(std::string_view clave) const;
  std::optional<std::uint32_t> u32_opcional(std::string_view clave) const;

 private:
  const Valor* buscar_valor(std::string_view clave) const;
  template <class T>
  const T& tomar(std::string_view clave) const;
  std::vector<std::pair<std::string, Valor>> valores_;
};

// Reads the arguments in table order. On failure the text names the key, the
// command and the reason; nothing further is read.
struct ErrorArgumento {
  std::string texto;
};
std::variant<Argumentos, ErrorArgumento> leer_argumentos(const Comando& c, const json& objeto);

// No command takes arguments nested deeper than this, the argument object
// itself the first level; deeper input is refused before anything walks it.
inline constexpr std::size_t PROFUNDIDAD_ARGUMENTOS = 64;
ErrorArgumento error_de_profundidad(const Comando& c, std::string_view clave);

// A call's body as the shell got it: the argument object (blank: empty). A key
// given twice in one object throws ClaveRepetida, nesting past
// PROFUNDIDAD_ARGUMENTOS throws CuerpoDemasiadoHondo with the top-level key
// it is under (the parse stops there), any other fault the JSON parser's error.
struct ClaveRepetida : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct CuerpoDemasiadoHondo {
  std::string clave;
};
json leer_cuerpo(const std::string& texto);

// The answer of one call: a JSON value or one error text.
// Results keep their keys in the order the body wrote them.
struct Respuesta {
  bool ok = true;
  nlohmann::ordered_json valor;
  std::string error;
  static Respuesta exito(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
  static Respuesta fallo(std::string texto) { return {false, nullptr, std::move(texto)}; }
};

// A reply handle used exactly once. Dropped unanswered (a body that threw,
// a task that never ran), it answers with an internal-error text, so the page
// never waits for ever.
class Respondedor {
 public:
  using Funcion = std::function<void(Respuesta)>;
  explicit Respondedor(Funcion f);
  Respondedor(Respondedor&&) noexcept;
  Respondedor& operator=(Respondedor&&) = delete;
  Respondedor(const Respondedor&) = delete;
  ~Respondedor();
  void responder(Respuesta r);
  bool respondido() const { return !f_; }

 private:
  Funcion f_;
};

struct Llamada {
  std::string nombre;
  json argumentos;  // the argument object as the page sent it
  Respondedor respuesta;
};

using Cuerpo = std::function<Respuesta(const Argumentos&)>;

// Fixed-size pool of worker threads; tasks run in arrival order.
class PoolTareas {
 public:
  explicit PoolTareas(std::size_t hilos);
  ~PoolTareas();  // runs what is queued, then joins
  void encolar(std::function<void()> tarea);
  std::size_t hilos() const { return hilos_.size(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  bool cerrando_ = false;
  std::vector<std::thread> hilos_;
};

class Despachador {
 public:
  explicit Despachador(std::size_t hilos_pool = 8);

  // Plugs the body of a table command in; false for a name not in the table.
  bool poner_cuerpo(std::string_view nombre, Cuerpo cuerpo);
  bool tiene_cuerpo(std::string_view nombre) const;

  // true when the name is in the table: the call is then answered (at once
  // for the small commands, later from the pool for the others). false when
  // it is not: the call is left unanswered for the shell to refuse.
  bool dispatch_command(Llamada& llamada);

  // The text a table command without a body answers.
  static std::string texto_no_disponible(std::string_view nombre);

 private:
  static void ejecutar(const Comando& c, const Cuerpo* cuerpo, Llamada& llamada);
  std::vector<Cuerpo> cuerpos_;  // by table index
  PoolTareas pool_;
};

// The shell's own text for a name not in the table.
std::string texto_orden_desconocida(std::string_view nombre);

}  // namespace comandos
