// vestran-dump --stats: what a selection holds, as plain text for a
// terminal and a script alike.
#pragma once

#include <string>
#include <string_view>

#include "dump_sky.h"

namespace vestran::dump {

// The statistics of a file's stars, in this order, one "key: value" line
// each (a quantity the format lacks, or a file without stars, reads "none"):
//   file: NAME / format: FMT / stars: N
//   magnitude: LOW to HIGH              (2 decimals)
//   right ascension: LOW to HIGH h      (6 decimals)
//   right ascension arc: FROM to TO h   the shortest arc holding every star,
//                                       "(across 0 h)" when it passes 0 h
//   declination: LOW to HIGH deg        (6 decimals)
//   magnitude histogram: 0.5 mag bins, from <= mag < to
//     a table "from to stars" and a bar of '#' (40 for the fullest bin),
//     every bin from the faintest to the brightest, empty ones included
//   brightest: K of N stars, brightest first
//     a table "rank index number mag ra_h dec_deg sptype", the spectral type
//     in double quotes (escaped as the dump prints it)
// Magnitudes outside -50 to +50 and values that are not numbers are left out
// of the histogram and counted on a line of their own.
[[nodiscard]] std::string stats_text(std::string_view label, std::string_view fmt, const SkyFile& sky);

}  // namespace vestran::dump
