#include "gzip/inflater.h"

#include "gzip/inflater_backends.h"

namespace vestran {

std::unique_ptr<Inflater> make_inflater(InflaterKind kind) {
  switch (kind) {
    case InflaterKind::isal:
#ifdef VESTRAN_HAVE_ISAL
      return make_isal_inflater();
#else
      return nullptr;
#endif
    case InflaterKind::zlib:
#ifdef VESTRAN_HAVE_ZLIB
      return make_zlib_inflater();
#else
      return nullptr;
#endif
  }
  return nullptr;
}

// Measured on a gzip -9 file of the catalogue's size (bench/run.sh): ISA-L
// (the fast layer) inflates about three times as fast as zlib, so it comes
// first; a build of the plain rules (VESTRAN_PLAIN_PATH) takes zlib first.
std::unique_ptr<Inflater> make_inflater() {
#ifdef VESTRAN_PLAIN_PATH
  if (auto i = make_inflater(InflaterKind::zlib)) return i;
  return make_inflater(InflaterKind::isal);
#else
  if (auto i = make_inflater(InflaterKind::isal)) return i;
  return make_inflater(InflaterKind::zlib);
#endif
}

std::string no_inflater_reason() {
  std::string libraries;
#ifdef VESTRAN_HAVE_ISAL
  libraries += VESTRAN_ISAL_SONAME;
#endif
#ifdef VESTRAN_HAVE_ZLIB
  libraries += libraries.empty() ? "" : " or ";
  libraries += VESTRAN_ZLIB_SONAME;
#endif
  if (libraries.empty()) return "this vestran was built without gzip";
  return "this vestran could not open its gzip library (" + libraries + ")";
}

}  // namespace vestran
