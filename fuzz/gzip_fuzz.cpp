// Fuzz target: gzip catalogues through the catalogue source, valid, cut off
// and damaged, read in pieces of every size.
//
// Input: 4 control bytes, then the data.
//   byte 0  bits 0-1: what the data is
//             0  a gzip stream as it stands (mutated by the fuzzer)
//             1  content: made into one valid member (level: byte 1 % 10)
//             2  content: made into members, split where byte 1 says
//             3  content: made into a valid member, then cut or one byte
//                changed at a place taken from bytes 2 and 3
//           bits 2-4: the largest piece one read of the compressed file
//             returns (1, 2, 7, 64, 4096, 65536, any)
//           bit 5: the reader's gzip source inflates on a worker thread (1)
//             or on the caller's (0)
//           bits 6-7: the worker's blocks (1, 7, 4096 or 128 KiB bytes)
//   byte 1  level / where the members split
//   byte 2,3  place of the cut or change (mode 3), or the reader's block size
//
// Checked:
//   - ISA-L (the fast decoder) reads every stream zlib reads, to the same
//     bytes; it may also read a stream zlib rejects for an incomplete code
//     set, as long as the member's CRC and length hold;
//   - a valid stream gives exactly its content, without a note; a cut one
//     fails with a note and gives a start of the content;
//   - the catalogue reader over the gzip source (behind the read-ahead that
//     looks at it, as a run uses it, on a worker thread or not) sees exactly
//     the lines it sees over the inflated bytes, and a read error exactly
//     when the inflating failed.
// Undefined behaviour and out-of-bounds access are caught by the sanitizers.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "gzip/gzip_source.h"
#include "gzip/inflater.h"
#include "seam/path_choice.h"
#include "gzip/inflating_thread.h"
#include "reading/catalogue_look.h"
#include "reading/catalogue_reader.h"
#include "support/memory_source.h"
#include "reading/catalogue_source.h"

#ifdef VESTRAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using namespace vestran;
using vestran::fuzz::check;

// `data` in pieces of at most `piece` bytes.
std::unique_ptr<ByteSource> pieces(std::string_view data, std::size_t piece) {
  return std::make_unique<test::MemorySource>(test::MemorySource::borrowed, data,
                                              test::MemorySource::Shape{.chunk = piece});
}

struct Inflated {
  std::string out;
  bool failed = false;
  std::string note;
};

Inflated inflate_all(InflaterKind kind, std::string_view gz, std::size_t piece) {
  GzipSource src(pieces(gz, piece), make_inflater(kind));
  Inflated r;
  char buf[70000];
  const std::size_t out_piece = piece < 64 ? 1 + piece * 3 : sizeof buf;
  for (;;) {
    const long got = src.read(buf, out_piece);
    if (got < 0) {
      check(errno == EBADMSG, "a damaged stream fails with EBADMSG");
      r.failed = true;
      break;
    }
    if (got == 0) break;
    check(static_cast<std::size_t>(got) <= out_piece, "no more than asked for");
    r.out.append(buf, static_cast<std::size_t>(got));
  }
  r.note = src.note();
  check(!r.failed || !r.note.empty(), "a failure has a note");
  return r;
}

#ifdef VESTRAN_HAVE_ZLIB
std::string gzip_member(std::string_view data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
#endif

struct Lines {
  std::vector<std::pair<int, std::string>> lines;
  bool read_error = false;
};

Lines read_lines(CatalogueReader& reader) {
  Lines l;
  for (int key = 1; key != 0;) {
    key = reader.getaline();
    l.lines.emplace_back(key, std::string(reader.line()));
  }
  l.read_error = reader.read_error();
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const unsigned mode = data[0] & 3u;
  static constexpr std::size_t kPieces[] = {1, 2, 7, 64, 4096, 65536, 1u << 30, 1u << 30};
  const std::size_t piece = kPieces[(data[0] >> 2) & 7u];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string gz;
  std::string content;
  bool valid = false, cut = false;
#ifdef VESTRAN_HAVE_ZLIB
  if (mode == 0) {
    gz = rest;
  } else if (mode == 1 || mode == 3) {
    gz = gzip_member(rest, data[1] % 10);
    content = rest;
    valid = true;
    if (mode == 3 && !gz.empty()) {
      const std::size_t at = (static_cast<std::size_t>(data[2]) << 8 | data[3]) % gz.size();
      if (data[1] & 0x80) {
        gz[at] = static_cast<char>(gz[at] ^ (1 + (data[1] & 0x7f)));
      } else {
        gz.resize(at);
        cut = true;
      }
      valid = false;
    }
  } else {
    const std::size_t split = rest.empty() ? 0 : data[1] % (rest.size() + 1);
    gz = gzip_member(rest.substr(0, split), 1) + gzip_member(rest.substr(split), 9);
    content = rest;
    valid = true;
  }
#else
  gz = rest;
  (void)mode;
#endif

  // The decoders, each on its own and against each other.
  std::vector<Inflated> results;
  for (InflaterKind k : {InflaterKind::isal, InflaterKind::zlib}) {
    if (make_inflater(k)) results.push_back(inflate_all(k, gz, piece));
  }
  if (results.empty()) return 0;
  const Inflated& first = results.front();  // the decoder a run uses
  if (results.size() == 2) {
    const Inflated& plain = results.back();  // zlib
    // What zlib reads, ISA-L reads alike. ISA-L also takes some deflate
    // data that zlib rejects (Huffman code sets that do not fill their code
    // space); what it makes of them has passed the member's CRC and length.
    if (!plain.failed) {
      check(!first.failed, "ISA-L reads what zlib reads", first.note);
      check(first.out == plain.out, "the decoders give the same bytes");
    } else if (first.failed) {
      check(true, "both fail");
    }
  }
  if (valid) {
    check(!first.failed, "a valid stream is read", first.note);
    check(first.out == content, "a valid stream gives its content");
    check(first.note.empty(), "a valid stream has no note", first.note);
  }
  if (cut) {
    check(first.failed, "a cut stream fails");
    check(std::string_view(content).starts_with(first.out), "a cut stream gives a start of its content");
  }

  // Through the read-ahead and the reader, as a run reads a gzip catalogue.
  const std::size_t block = 1 + (static_cast<std::size_t>(data[2]) << 8 | data[3]) % 9000;
  CatalogueReader direct(block), through(block);
  direct.attach(pieces(first.out, 1u << 30));
  auto raw = std::make_unique<PrefixSource>(pieces(gz, piece), kLookBytes, kSignatureBytes);
  if (look_at(raw->prefix()).kind != CatalogueLook::Kind::gzip) return 0;
  const auto where = (data[0] & 0x20u) != 0 ? InflatingThread::Mode::thread : InflatingThread::Mode::caller;
  static constexpr std::size_t kBlocks[] = {1, 7, 4096, InflatingThread::kBlock};
  through.attach(std::make_unique<PrefixSource>(
      std::make_unique<InflatingThread>(std::move(raw), chosen::make_inflater(), nullptr, where, kBlocks[data[0] >> 6]),
      kLookBytes, kSignatureBytes));
  const Lines a = read_lines(direct), b = read_lines(through);
  check(b.read_error == first.failed, "a read error exactly when inflating failed");
  if (!first.failed) {
    check(a.lines == b.lines, "the reader sees the inflated lines");
  } else {
    // Up to the failure the lines are those of the bytes inflated before it
    // (how much comes out before a damage is found depends on the pieces).
    for (std::size_t i = 0; i + 1 < std::min(a.lines.size(), b.lines.size()); ++i) {
      check(a.lines[i] == b.lines[i], "lines before the damage as inflated");
    }
  }
  check(through.source_note() == first.note, "the note reaches the reader", through.source_note(), first.note);
  return 0;
}
