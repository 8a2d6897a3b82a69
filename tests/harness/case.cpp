/*
 * Stages one case row in a folder, runs the program there and reports each difference as a
 * GoogleTest failure. check_in() takes one snapshot after staging and another after the run, and
 * the two together show files removed, changed or added. The checks do not stop at the first
 * failure, so one run can report several.
 */
#include "case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace e2e {
namespace fs = std::filesystem;

namespace {

// The regular files of the folder and their bytes (symbolic links and
// folders by name only).
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  // list() gives the top level of the folder only, so what happens inside a subfolder does not
  // show up in a snapshot.
  for (const auto& name : dir.list()) {
    // symlink_status() does not follow links: a link to a regular file gets the placeholder, and
    // its target's bytes are not compared through it.
    const auto st = fs::symlink_status(dir / name);
    files[name] = fs::is_regular_file(st) ? dir.read(name) : std::string("<not a regular file>");
  }
  return files;
}

}  // namespace

File fixture_as(const std::string& fixture, const std::string& as) { return {as, fixture_bytes(fixture)}; }

void check_in(const TempDir& dir, const Case& c) {
  SCOPED_TRACE("case: " + c.name);
  if (!available(c.fault)) {
    std::printf("skipped, the machine cannot stage its fault: %s\n", c.name.c_str());
    return;
  }
  for (const auto& f : c.given) dir.write(f.name, f.bytes);
  if (c.setup) c.setup(dir);
  // Taken after the given files and setup(), so both count as present before the run.
  const auto before = snapshot(dir);

  RunOptions o;
  o.args = c.args;
  o.in = c.in;
  o.env = c.env;
  o.fault = c.fault;
  const RunResult r = run(c.program.empty() ? vestran_binary() : c.program, dir, o);
  const std::string head = "case: " + c.name + "\n" + r.describe();

  std::string why;
  EXPECT_TRUE(text_equal(c.out, r.out, "stdout", &why)) << head << why;
  EXPECT_TRUE(text_equal(c.err, r.err, "stderr", &why)) << head << why;
  EXPECT_EQ(r.status(), Status::exited(c.status)) << head;

  std::set<std::string> expected_names;
  for (const auto& [name, bytes] : before) expected_names.insert(name);
  for (const auto& f : c.expect) {
    // A name with a slash, such as sub/a.bin, cannot appear in the top-level snapshot, so only
    // names without one are added.
    if (f.name.find('/') == std::string::npos) expected_names.insert(f.name);
    if (!dir.exists(f.name)) {
      ADD_FAILURE() << head << f.name << " was not written";
      continue;
    }
    EXPECT_TRUE(bytes_equal(f.bytes, dir.read(f.name), f.name, &why)) << head << why;
  }
  const auto after = snapshot(dir);
  for (const auto& [name, bytes] : after) {
    if (!expected_names.count(name)) ADD_FAILURE() << head << "unexpected file " << name << " was created";
  }
  for (const auto& [name, bytes] : before) {
    const std::string& old_name = name;  // a structured binding cannot be captured before clang 16
    const bool named = std::any_of(c.expect.begin(), c.expect.end(),
                                   [&](const File& f) { return f.name == old_name; });
    // Named files were compared with c.expect above and may differ from their old bytes.
    if (named) continue;
    const auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << head << name << " was removed";
    } else if (it->second != bytes) {
      EXPECT_TRUE(bytes_equal(bytes, it->second, name + " (must be left as it was)", &why)) << head << why;
    }
  }
}

void check(const Case& c) {
  TempDir dir;
  check_in(dir, c);
}

void check_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) check(c);
}

}  // namespace e2e
