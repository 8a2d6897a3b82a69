/*
 * Turns an InflaterKind into a decoder, or null where the build lacks it, and words the reason for
 * having none. A backend that fails to start leaves its text through note_inflater_failure(), and
 * no_inflater_reason() reads it, so ask for the reason after the attempt.
 */
#include "gzip/inflater.h"

#include <utility>

namespace vestran {
namespace {

std::string& start_failure() {
  static std::string why;
  return why;
}

}  // namespace

// A later failure replaces the earlier one.
void note_inflater_failure(std::string why) { start_failure() = std::move(why); }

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
  // A noted failure comes first, since "could not open" would be wrong for it.
  if (!start_failure().empty()) return "this vestran could not start its gzip library: " + start_failure();
  return "this vestran could not open its gzip library (" + libraries + ")";
}

}  // namespace vestran
