// A stand-in for zlib's library whose inflater will not start, as a zlib of
// another version refuses to (cli_gzip.a_gzip_library_that_will_not_start_
// is_named_as_such).
#include <zlib.h>

extern "C" {
int inflateInit2_(z_streamp, int, const char*, int) { return Z_VERSION_ERROR; }
int inflateReset(z_streamp) { return Z_STREAM_ERROR; }
int inflate(z_streamp, int) { return Z_STREAM_ERROR; }
int inflateEnd(z_streamp) { return Z_STREAM_ERROR; }
uLong crc32(uLong crc, const Bytef*, uInt) { return crc; }
}
