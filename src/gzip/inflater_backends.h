// The decoders the build found, each defined in its own file
// (fast/isal_inflater.cpp, inflate_zlib.cpp); make_inflater() chooses among
// them.
#pragma once

#include <memory>

#include "gzip/inflater.h"

namespace vestran {

std::unique_ptr<Inflater> make_isal_inflater();
std::unique_ptr<Inflater> make_zlib_inflater();

}  // namespace vestran
