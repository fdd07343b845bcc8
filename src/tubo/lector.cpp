/*
 * Opens the pipe it is given for writing and streams the drives named on the command line through
 * it. Each argument is parsed and handed to the reader function, and the result goes out as a
 * table or a set of changes, followed by a journal position when there is one. The frame writer's
 * failed flag is passed to the reader function and checked around each read, so a broken pipe ends
 * the run, while a bad argument or a failed read costs only that drive.
 */
#include "tubo/lector.h"

#include "lib/traza.h"
#include "win/archivos.h"
#include "plataforma/texto.h"

namespace tubo {
namespace {

class SalidaTuberia : public Salida {
 public:
  explicit SalidaTuberia(std::unique_ptr<win::TuberiaCliente> t) : t_(std::move(t)) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override { return t_->WriteFile(d, n); }

 private:
  std::unique_ptr<win::TuberiaCliente> t_;
};

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Empty pieces are kept: "1..3" gives three pieces, and an empty text gives one.
std::vector<std::string_view> partir(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto i = s.find(sep);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

}  // namespace

win::Resultado<std::unique_ptr<win::TuberiaCliente>> open_helper_pipe(std::string_view nombre) {
  using R = win::Resultado<std::unique_ptr<win::TuberiaCliente>>;
  if (nombre.size() < PIPE_PREFIX.size() || nombre.size() > 120 || !nombre.starts_with(PIPE_PREFIX))
    return R::fallo(win::kErrorInvalidName);
  for (char c : nombre.substr(PIPE_PREFIX.size()))
    if (c != '-' && !es_hex(c)) return R::fallo(win::kErrorInvalidName);
  // Windows heeds the identification level only with the SQOS flag set; together they let the
  // server learn who this elevated client is but not act as it.
  return win::TuberiaCliente::CreateFileW(nombre, win::kGenericWrite,
                                          win::kFileShareRead | win::kFileShareWrite | win::kFileShareDeletePipe,
                                          win::kSecuritySqosPresent | win::kSecurityIdentification);
}

std::optional<std::uint64_t> parse_hex_u64(std::string_view t) {
  // Sixteen digits fill the 64 bits exactly, so the shift below drops no digit.
  if (t.empty() || t.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (!es_hex(c)) return std::nullopt;
    // Setting bit 0x20 lower-cases a letter, so 'F' becomes 'f' and then 15.
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = (v << 4) | std::uint64_t(d);
  }
  return v;
}

std::optional<VolumeArgument> parse_volume_argument(std::string_view a) {
  if (a.empty()) return std::nullopt;
  char c = a[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  VolumeArgument v;
  v.letter = plataforma::ascii_upper(c);
  // A malformed position still yields the drive, only without a saved state. "C=1a.2b.3c" gives
  // serial 26, journal 43 and USN 60.
  if (a.size() > 1 && a[1] == '=') {
    auto partes = partir(a.substr(2), '.');
    if (partes.size() == 3) {
      auto s = parse_hex_u64(partes[0]), j = parse_hex_u64(partes[1]), u = parse_hex_u64(partes[2]);
      // The USN is kept signed, and the pipe's reader discards a negative one.
      if (s && j && u && *u < (std::uint64_t(1) << 63)) v.saved = mft::JournalState{*s, *j, std::int64_t(*u)};
    }
  }
  return v;
}

void stream_volumes(const std::vector<std::string>& volumenes, std::unique_ptr<Salida> salida, const VolumeReadFn& leer,
                    std::size_t max_payload) {
  if (!salida) return;
  FrameWriter w(std::move(salida));
  for (const auto& arg : volumenes) {
    if (w.failed.load()) break;
    auto v = parse_volume_argument(arg);
    if (!v) continue;
    ProgressSink sink(w, v->letter);
    sink.start();
    auto r = leer(v->letter, v->saved, w.failed, [&](bool journal, std::uint64_t hecho, std::uint64_t total) {
      send_progress_frame(sink, journal, hecho, total);
    });
    if (w.failed.load()) break;  // the analysis has gone away
    if (!mft::ok(r)) continue;
    auto& res = std::get<0>(r);
    if (auto* t = std::get_if<mft::WholeRead>(&res)) {
      // The whole table is encoded as it is written, not first in one piece.
      const std::uint64_t largo = mft::records_block_size(t->records);
      // Checked before the header goes out, because a frame once begun cannot be taken back.
      if (largo > max_payload) {
        lib::trace("tubo", std::string("la unidad ") + v->letter + " no cabe en un marco (" + std::to_string(largo) +
                               " bytes); se deja fuera");
        continue;
      }
      // The position is sent only after its table went out whole.
      if (w.write_table_frame(v->letter, t->records, largo) && t->journal)
        w.write_frame(KIND_JOURNAL, v->letter, journal_payload(*t->journal));
      continue;
    }
    auto& c = std::get<mft::CatchUp>(res);
    const std::string carga = changed_payload(c.journal_changed, c.changed, c.records);
    if (carga.size() > max_payload) {
      lib::trace("tubo", std::string("la unidad ") + v->letter + " no cabe en un marco (" +
                             std::to_string(carga.size()) + " bytes); se deja fuera");
      continue;
    }
    if (w.write_frame(KIND_CHANGED, v->letter, carga))
      w.write_frame(KIND_JOURNAL, v->letter, journal_payload(c.journal));
  }
}

void run_table_reader_mode(const std::vector<std::string>& args) {
  if (args.size() < 3) return;
  auto t = open_helper_pipe(args[2]);
  if (!t) return;
  stream_volumes({args.begin() + 3, args.end()}, std::make_unique<SalidaTuberia>(std::move(*t)),
                 mft::read_volume_or_journal);
}

}  // namespace tubo
