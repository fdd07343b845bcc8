/*
 * Reads artist, title and length of an audio file by handing TagLib a read-only stream over the
 * file layer. The extension alone decides which TagLib file class parses the stream; that class
 * yields one tag, whose properties are copied into a map, and the audio properties that give the
 * length. The stream has to exist before the TagLib file and outlive it, since the parser reads
 * through a plain pointer. A missing tag, item or set of audio properties ends the whole read with
 * nothing.
 */
#include "lib/ascii.h"
#include "medios/etiquetas.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "hallazgos/contenido.h"
#include "win/archivos.h"

namespace medios {
namespace {

constexpr std::size_t kBufer = 8192;
// A claimed block larger than this (a broken tag size) reads as the end of
// the file instead of allocating it.
constexpr unsigned long kBloqueMaximo = 16'777'216;

// A read-only TagLib stream over the file layer.
class Flujo final : public TagLib::IOStream {
 public:
  // Takes over the open file; `largo` is measured once by the caller and bounds the reads from
  // then on.
  Flujo(win::Archivo a, std::string nombre, std::uint64_t largo)
      : a_(std::move(a)), nombre_(std::move(nombre)), largo_(largo) {}

  TagLib::FileName name() const override { return nombre_.c_str(); }
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  // The casts to `long` hold because read_audio_tags refuses a file whose size does not fit in
  // one.
  long tell() const override { return static_cast<long>(pos_); }
  long length() override { return static_cast<long>(largo_); }
  // The file is open for reading only, so the four changing calls that the interface demands do
  // nothing.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  void truncate(long) override {}

  // For `Beginning` the base stays 0. A target before the start is moved to 0; one past the end is
  // kept, and readBlock then returns an empty block.
  void seek(long desplazamiento, Position desde) override {
    long base = 0;
    if (desde == Current) base = static_cast<long>(pos_);
    if (desde == End) base = static_cast<long>(largo_);
    const long p = base + desplazamiento;
    pos_ = p < 0 ? 0 : static_cast<std::uint64_t>(p);
  }

  TagLib::ByteVector readBlock(unsigned long tam) override {
    if (pos_ >= largo_ || tam > kBloqueMaximo) return {};
    // The request is cut to what the file still holds: 4,096 bytes asked at 9,000 of 10,000 become
    // 1,000.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tam, largo_ - pos_));
    TagLib::ByteVector v(static_cast<unsigned int>(n), '\0');
    std::size_t hecho = 0;
    while (hecho < n) {
      const std::size_t m = fill(v.data() + hecho, n - hecho);
      if (m == 0) break;
      hecho += m;
    }
    // After a failed or early ending read the block keeps only the bytes that arrived, so TagLib
    // sees no padding zeros.
    v.resize(static_cast<unsigned int>(hecho));
    return v;
  }

 private:
  // From the buffer, refilled at the position; large reads go straight.
  std::size_t fill(char* destino, std::size_t tam) {
    // The buffer covers `desde_` up to `desde_ + lleno_`; with `lleno_` at 0 at the start, the
    // first call always misses. One call may give less than asked, so readBlock loops. With 0 to
    // 8,192 buffered, 10,000 bytes asked at 8,000 come as 192 from the buffer and then 9,808
    // straight from the file.
    if (pos_ < desde_ || pos_ >= desde_ + lleno_) {
      if (tam >= kBufer) {
        const auto r = a_.read_at(pos_, destino, tam);
        if (!r || *r == 0) return 0;
        pos_ += *r;
        return *r;
      }
      const auto r = a_.read_at(pos_, bufer_, kBufer);
      if (!r || *r == 0) return 0;
      // The window is moved only after a good read, and the direct read above leaves it alone, so
      // it keeps describing what `bufer_` holds.
      desde_ = pos_;
      lleno_ = *r;
    }
    const auto dentro = static_cast<std::size_t>(pos_ - desde_);
    const std::size_t m = std::min(tam, lleno_ - dentro);
    std::memcpy(destino, bufer_ + dentro, m);
    pos_ += m;
    return m;
  }

  win::Archivo a_;
  std::string nombre_;
  std::uint64_t largo_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t desde_ = 0;
  std::size_t lleno_ = 0;
  char bufer_[kBufer];
};

// The format's primary tag when present, else the first tag the file has.
TagLib::Tag* first_present(std::initializer_list<std::pair<bool, TagLib::Tag*>> etiquetas) {
  for (const auto& [hay, tag] : etiquetas)
    if (hay) return tag;
  return nullptr;
}

// `tag` points into the object that `archivo` owns and is valid only as long as it; `propiedades`
// is a copy.
struct Abierto {
  std::unique_ptr<TagLib::File> archivo;
  TagLib::Tag* tag = nullptr;
  TagLib::PropertyMap propiedades;
};

// `f` stays the caller's and must outlive the result. An unknown extension leaves `archivo` null,
// while a file that TagLib finds invalid leaves only `tag` null; the caller turns both into
// nothing.
Abierto open_format(const std::string& e, Flujo* f) {
  Abierto r;
  auto* fabrica = TagLib::ID3v2::FrameFactory::instance();
  if (e == "mp3" || e == "aac") {
    // The `true` here and in the other branches asks TagLib to read the audio properties, which
    // read_audio_tags needs for the length.
    auto* m = new TagLib::MPEG::File(f, fabrica, true);
    r.archivo.reset(m);
    if (m->isValid())
      r.tag = first_present({{m->hasID3v2Tag(), m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr},
                             {m->hasAPETag(), m->hasAPETag() ? m->APETag() : nullptr},
                             {m->hasID3v1Tag(), m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr}});
  } else if (e == "flac") {
    auto* m = new TagLib::FLAC::File(f, fabrica, true);
    r.archivo.reset(m);
    if (m->isValid())
      r.tag = first_present({{m->hasXiphComment(), m->hasXiphComment() ? m->xiphComment() : nullptr},
                             {m->hasID3v2Tag(), m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr},
                             {m->hasID3v1Tag(), m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr}});
  } else if (e == "m4a") {
    auto* m = new TagLib::MP4::File(f, true);
    r.archivo.reset(m);
    if (m->isValid() && m->hasMP4Tag()) {
      // The map is taken through the MP4 tag's own type, and the early return skips the general
      // call at the end.
      r.tag = m->tag();
      r.propiedades = m->tag()->properties();
      return r;
    }
  } else if (e == "ogg") {
    auto* m = new TagLib::Ogg::Vorbis::File(f, true);
    r.archivo.reset(m);
    // No presence test here or for Opus: a comment without artist or title is dropped later by
    // first_text.
    if (m->isValid()) r.tag = m->tag();
  } else if (e == "opus") {
    auto* m = new TagLib::Ogg::Opus::File(f, true);
    r.archivo.reset(m);
    if (m->isValid()) r.tag = m->tag();
  } else if (e == "wav") {
    auto* m = new TagLib::RIFF::WAV::File(f, true);
    r.archivo.reset(m);
    if (m->isValid())
      r.tag = first_present({{m->hasID3v2Tag(), m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr},
                             {m->hasInfoTag(), m->hasInfoTag() ? m->InfoTag() : nullptr}});
  } else if (e == "aiff") {
    auto* m = new TagLib::RIFF::AIFF::File(f, true);
    r.archivo.reset(m);
    if (m->isValid() && m->hasID3v2Tag()) r.tag = m->tag();
  }
  if (r.tag) r.propiedades = r.tag->properties();
  return r;
}

// Only the first value of a repeated key counts, and an empty one is treated like a missing key.
std::optional<std::string> first_text(const TagLib::PropertyMap& p, const char* clave) {
  const auto i = p.find(clave);
  if (i == p.end() || i->second.isEmpty()) return std::nullopt;
  std::string s = i->second.front().to8Bit(true);
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<AudioTags> read_audio_tags(std::string_view ruta) {
  const std::string e = lib::lower_extension(ruta);
  if (e == "wma") return std::nullopt;
  auto a = win::Archivo::CreateFileW(hallazgos::extended_path(ruta), win::kGenericRead, win::kOpenExisting,
                                     win::kFileFlagOpenNoRecall);
  if (!a) return std::nullopt;
  const auto largo = a->GetFileSizeEx();
  // TagLib's stream interface counts in `long`, which has 32 bits on Windows, so a file above
  // 2,147,483,647 bytes is given up here.
  if (!largo || *largo > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return std::nullopt;
  // Declared before `ab` so that it is destroyed after it: the TagLib file inside `ab` holds a raw
  // pointer to this stream.
  auto flujo = std::make_unique<Flujo>(std::move(*a), std::string(ruta), *largo);
  const Abierto ab = open_format(e, flujo.get());
  if (!ab.archivo || !ab.tag) return std::nullopt;
  const auto* props = ab.archivo->audioProperties();
  if (!props) return std::nullopt;
  auto artista = first_text(ab.propiedades, "ARTIST");
  auto titulo = first_text(ab.propiedades, "TITLE");
  if (!artista || !titulo) return std::nullopt;
  // Dividing by 1000.0 keeps the fraction: 215,480 ms become 215.48 s.
  return AudioTags{std::move(*artista), std::move(*titulo), props->lengthInMilliseconds() / 1000.0};
}

}  // namespace medios
