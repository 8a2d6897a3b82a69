// vestran_timer: times whole commands side by side.
//
//   vestran_timer [--runs N] [--warmup W] JOBFILE
//
// JOBFILE has one job a line: a name, a tab, then the command's words
// separated by blanks (no shell: no quoting, no redirection). Every command
// runs with standard input and standard output on /dev/null. Each round runs
// every job once, in an order shuffled afresh each round (from a fixed seed:
// the same orders every time), so that no job always follows the same other
// one: a job that writes hundreds of megabytes leaves the disk busy with
// them for the next, and a fixed neighbour would tilt the comparison of two
// jobs every round the same way. W rounds are run first and not counted.
// Wall time is taken with the monotonic clock around fork, exec and wait;
// peak resident size comes from wait4 (the figure /usr/bin/time reports).
//
// Output, one line a job, tab-separated:
//   name  median_ms  min_ms  max_ms  peak_rss_kib  status
// where status is the exit status of the last run (or 128 + signal).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Job {
  std::string name;
  std::vector<std::string> words;
  std::vector<double> ms;
  long peak_kib = 0;
  int status = 0;
};

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run of a job. Returned: wall time in milliseconds; fills peak and status.
double run_once(Job& job) {
  std::vector<char*> argv;
  for (std::string& w : job.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("vestran_timer: fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int null_out = open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0 || dup2(null_in, 0) < 0 || dup2(null_out, 1) < 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("vestran_timer: wait4");
      std::exit(1);
    }
  }
  const double elapsed = now_ms() - start;
  job.peak_kib = std::max(job.peak_kib, static_cast<long>(usage.ru_maxrss));
  job.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return elapsed;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void usage() {
  std::fputs("usage: vestran_timer [--runs N] [--warmup W] JOBFILE\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  int warmup = 2;
  const char* jobfile = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--runs" || a == "--warmup") && i + 1 < argc) {
      const int v = std::atoi(argv[++i]);
      if (v < 0 || (a == "--runs" && v < 1)) usage();
      (a == "--runs" ? runs : warmup) = v;
    } else if (jobfile == nullptr && !a.empty() && a[0] != '-') {
      jobfile = argv[i];
    } else {
      usage();
    }
  }
  if (jobfile == nullptr) usage();

  std::vector<Job> jobs;
  std::ifstream in(jobfile);
  if (!in) {
    std::fprintf(stderr, "vestran_timer: cannot read %s\n", jobfile);
    return 1;
  }
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    Job job;
    job.name = line.substr(0, tab);
    std::istringstream words(line.substr(tab + 1));
    for (std::string w; words >> w;) job.words.push_back(w);
    if (!job.words.empty()) jobs.push_back(std::move(job));
  }
  if (jobs.empty()) {
    std::fprintf(stderr, "vestran_timer: no jobs in %s\n", jobfile);
    return 1;
  }

  const std::size_t n = jobs.size();
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto next = [&seed] {  // splitmix64: the same orders with every library
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  for (int round = 0; round < warmup + runs; ++round) {
    for (std::size_t k = n; k > 1; --k) std::swap(order[k - 1], order[next() % k]);
    for (std::size_t k = 0; k < n; ++k) {
      Job& job = jobs[order[k]];
      const double ms = run_once(job);
      if (round >= warmup) job.ms.push_back(ms);
    }
  }
  for (const Job& job : jobs) {
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%ld\t%d\n", job.name.c_str(), median(job.ms),
                *std::min_element(job.ms.begin(), job.ms.end()),
                *std::max_element(job.ms.begin(), job.ms.end()), job.peak_kib, job.status);
  }
  return 0;
}
