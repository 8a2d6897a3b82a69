#include "inflater.h"

#include "inflater_backends.h"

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
// inflates about three times as fast as zlib, so it comes first.
std::unique_ptr<Inflater> make_inflater() {
  if (auto i = make_inflater(InflaterKind::isal)) return i;
  return make_inflater(InflaterKind::zlib);
}

}  // namespace vestran
