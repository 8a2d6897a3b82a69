// Every fixed text the program prints, spelled exactly as it prints it.
#pragma once

#include <string_view>

namespace vestran::msg {

inline constexpr std::string_view kBanner = "VESTRAN: data generator for PPM catalogs\n";
inline constexpr std::string_view kUsage =
    "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
    "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
    "See VESTRAN.TXT for parameter format details.\n";
inline constexpr std::string_view kCounting = "No output file specified! Counting stars...\n";
inline constexpr std::string_view kCantWriteText = "Can't write text file\n";
inline constexpr std::string_view kCantWriteBin = "Can't write bin file\n";
// "Can't read data file %s\n"
inline constexpr std::string_view kCantReadData = "Can't read data file ";
// "Format character %c invalid\n"
inline constexpr std::string_view kFormatInvalidPre = "Format character ";
inline constexpr std::string_view kFormatInvalidPost = " invalid\n";
// "Binary Format string: %s\n"
inline constexpr std::string_view kBinaryFormat = "Binary Format string: ";
// "Creating Text file:   %s\n"
inline constexpr std::string_view kCreatingText = "Creating Text file:   ";
// "\nProcessed %ld lines in %s, saved %ld stars (%ld total).\n"
inline constexpr std::string_view kSummaryProcessed = "\nProcessed ";
inline constexpr std::string_view kSummaryLinesIn = " lines in ";
inline constexpr std::string_view kSummarySaved = ", saved ";
inline constexpr std::string_view kSummaryStars = " stars (";
inline constexpr std::string_view kSummaryTotal = " total).\n";

}  // namespace vestran::msg
