#include "text_star_file.h"

#include <cstring>

#include "messages.h"
#include "settings.h"

namespace vestran {

std::string text_file_name(const RunSettings& s) { return s.iBIN ? "ppmdata.txt" : s.bfile; }

std::string TextStarFile::set_up(const RunSettings& s, const struct stat& catalogue) {
  name_ = s.tfile;
  copy_ = s.iCOM != 0;
  if (!file_.open(name_)) return std::string(msg::kCantWriteText);
  if (file_.is_regular() && same_file(file_.identity(), catalogue)) {
    return "Can't write text file " + name_ + ": it is the data file\n";
  }
  append_ = s.iAPP != 0;
  return {};
}

std::string TextStarFile::start() {
  if (!file_.start(append_ ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return std::string(msg::kCantWriteText);
  }
  return {};
}

std::string TextStarFile::close() {
  file_.flush();  // the last block may be the one that fails
  if (file_.failed()) {
    const int e = file_.error_number();
    file_.rollback();
    return "Write error on text file " + name_ + ": " + std::strerror(e) + "; file left as it was\n";
  }
  if (!file_.close()) {
    return "Write error on text file " + name_ + ": " + std::strerror(file_.error_number()) + "\n";
  }
  return {};
}

}  // namespace vestran
