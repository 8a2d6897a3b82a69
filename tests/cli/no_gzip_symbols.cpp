// A shared library that stands in for the gzip decoders' libraries and
// holds none of their functions (cli_gzip.a_gzip_library_that_cannot_be_
// opened_refuses_gzip_input_only).
extern "C" int vestran_test_no_gzip_symbols() { return 0; }
