#!/usr/bin/env bash
# Throughput benchmark of vestran against the cost of reading the file at all.
#
#   bench/run.sh [--runs N] [--sizes "1 10"] [--build DIR] [--baseline REV] [--micro] [--tiny] [--werror]
#
# Builds the Release binary, generates PPM-size catalogues with the repo's own
# generator (378,910 star lines of 131 characters plus CR LF, about 50 MB, times
# each size factor; about 1.5 % of the stars as bright as magnitude 6) in a
# temporary folder that is removed afterwards, warms the page cache, and times
# every job side by side with `wc -l` and `cat` on the same file over several
# rounds, each round in a new order (bench/timer.cpp). Prints the median
# times, the ratio to `wc -l` beside each target, the peak resident size of
# every job at every size, and how the time grows from the first size to the
# others.
#
# The same catalogue compressed with gzip -9 is timed too: the default, the
# all-binary and the text job on it, beside `gzip -dc CAT.gz > /dev/null` as
# their yardstick (the default job's target: at most 0.3 x gzip -dc; the
# others: at most their raw time plus the inflation, taken as what the
# default job pays for it).
#
#   --runs N     timed rounds per size (default 15, after 3 untimed ones)
#   --sizes "S"  size factors of the catalogues (default "1 10"; "1 10 100"
#                adds a 5 GB one)
#   --build DIR  build folder (default build-bench)
#   --baseline REV  also build commit REV (git archive into the temporary
#                folder) and time its binary beside this one, job by job in
#                the same rounds on the same catalogues; every job's console
#                output and output file must be byte-identical to REV's, and
#                the table gives the ratio of each job's median to REV's
#   --micro      also run the Google Benchmark program of the hot pieces
#   --tiny       a 2,000-star catalogue and one round, the micro-benchmarks
#                once each: proves that everything builds and runs (CI);
#                the timings mean nothing then
#   --werror     build with warnings as errors
#
# Timings are reported, never judged: the exit status is 0 unless something
# failed to build or run.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

runs=15
warmup=3
sizes="1 10"
build=build-bench
baseline=
micro=0
tiny=0
werror=OFF
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --micro) micro=1; shift ;;
    --tiny) tiny=1; shift ;;
    --werror) werror=ON; shift ;;
    -h|--help) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ "$tiny" = 1 ]; then
  runs=1
  warmup=0
  sizes="1"
  micro=1
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6  # the machine is shared
echo "== building Release in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTRAN_BENCH=ON -DVESTRAN_TESTS=OFF \
  -DVESTRAN_WERROR="$werror" >/dev/null
cmake --build "$build" -j"$jobs" --target vestran gen_catalogue vestran_timer vestran_bench >/dev/null
vestran=$(cd "$build" && pwd)/vestran
gen=$(cd "$build" && pwd)/gen_catalogue
timer=$(cd "$build" && pwd)/bench/vestran_timer
micro_bench=$(cd "$build" && pwd)/bench/vestran_bench

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vestran-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

base_vestran=
if [ -n "$baseline" ]; then
  rev=$(git rev-parse --short "$baseline")
  echo "== building Release of $rev (the baseline) in $tmp/base-build"
  mkdir "$tmp/base-src"
  git archive "$rev" | tar -x -C "$tmp/base-src"
  cmake -S "$tmp/base-src" -B "$tmp/base-build" -DCMAKE_BUILD_TYPE=Release -DVESTRAN_TESTS=OFF >/dev/null
  cmake --build "$tmp/base-build" -j"$jobs" --target vestran >/dev/null
  base_vestran="$tmp/base-build/vestran"
fi

# The jobs: name, vestran arguments after the catalogue, target ratio to wc -l.
# Each job has an output file of its own, which every run of it replaces, as
# a user repeating the command would: a job never truncates the output that
# another, bigger one has just written.
job_names=(default all-binary every-field text copy)
job_args=("out.bin bnmsRD 6 -99" "out.bin bnmsRD 99 -99" "out.bin bhnLMmRrDdPps 99 -99"
          "out.txt t 99 -99" "out.txt tc 99 -99")
job_targets=(1.3 2.5 3 6 2)
# The jobs again on the gzip -9 file: name, index of the raw job.
gz_job_names=(gz-default gz-all-binary gz-text)
gz_job_of=(0 1 3)
gz_default_target=0.3
# The arguments of job i with its own output name.
own_args() {
  local out rest
  read -r out rest <<<"${job_args[$1]}"
  echo "${job_names[$1]}-$out $rest"
}

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || true)
echo "cpu:      ${cpu:-unknown}, $(nproc 2>/dev/null || echo '?') threads"
echo "kernel:   $(uname -sr)"
echo "compiler: $(${CXX:-g++} --version 2>/dev/null | head -1 || echo unknown)"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "rounds:   $runs timed after $warmup untimed, commands in an order shuffled each round"

declare -A median peak summaries out_bytes identical
for size in $sizes; do
  stars=$((378910 * size))
  [ "$tiny" = 1 ] && stars=2000
  # The commands run inside the temporary folder on relative names: a first
  # argument that begins with "/" asks vestran for its usage text.
  cat_name="ppm-${size}x.dat"
  cat_file="$tmp/$cat_name"
  echo
  echo "== catalogue ${size}x: $stars stars"
  "$gen" --stars "$stars" --seed 1 --bright-percent 1.5 -o "$cat_file"
  echo "$(wc -c <"$cat_file") bytes, $(wc -l <"$cat_file") lines"
  # Warm the page cache.
  cat "$cat_file" >/dev/null
  cat "$cat_file" >/dev/null
  gz_name="$cat_name.gz"
  gzip -9 -c "$cat_file" >"$tmp/$gz_name"
  echo "gzip -9: $(wc -c <"$tmp/$gz_name") bytes"
  cat "$tmp/$gz_name" >/dev/null

  # A first run of every job: it must do the work (its summary line), and it
  # tells the size of the output and the peak memory (/usr/bin/time -v).
  for i in "${!job_names[@]}"; do
    n=${job_names[$i]}
    own=$(own_args "$i")
    out_file="$tmp/${own%% *}"
    rm -f "$out_file"
    timed=()
    [ -x /usr/bin/time ] && timed=(/usr/bin/time -v -o "$tmp/time.txt")
    # shellcheck disable=SC2086
    summary=$(cd "$tmp" && "${timed[@]}" "$vestran" "$cat_name" $own </dev/null | tail -1)
    case "$summary" in
      "Processed $stars lines in $cat_name, saved "*) ;;
      *) echo "bench/run.sh: job $n printed no summary: $summary" >&2; exit 1 ;;
    esac
    summaries[$n,$size]=$summary
    out_bytes[$n,$size]=$(wc -c <"$out_file")
    if [ -n "$base_vestran" ]; then
      base_own="base-$own"
      base_out="$tmp/${base_own%% *}"
      rm -f "$base_out"
      # shellcheck disable=SC2086
      base_summary=$(cd "$tmp" && "$base_vestran" "$cat_name" $base_own </dev/null | tail -1)
      if [ "$base_summary" != "$summary" ] || ! cmp -s "$out_file" "$base_out"; then
        echo "bench/run.sh: job $n: output differs from $rev's" >&2
        exit 1
      fi
      identical[$n,$size]=yes
    fi
    if [ -x /usr/bin/time ]; then
      rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt")
      [ -n "$rss" ] && peak[$n,$size]=$rss
    fi
  done

  # The gzip jobs: the same summary as on the raw file, and their memory.
  for g in "${!gz_job_names[@]}"; do
    n=${gz_job_names[$g]}
    i=${gz_job_of[$g]}
    own=$(own_args "$i")
    timed=()
    [ -x /usr/bin/time ] && timed=(/usr/bin/time -v -o "$tmp/time.txt")
    # shellcheck disable=SC2086
    summary=$(cd "$tmp" && "${timed[@]}" "$vestran" "$gz_name" $own </dev/null | tail -1)
    want=${summaries[${job_names[$i]},$size]/ in $cat_name, / in $gz_name, }
    if [ "$summary" != "$want" ]; then
      echo "bench/run.sh: job $n printed another summary: $summary" >&2
      exit 1
    fi
    if [ -x /usr/bin/time ]; then
      rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt")
      [ -n "$rss" ] && peak[$n,$size]=$rss
    fi
  done

  # The jobs; then, in rounds of their own, the cost of writing each job's
  # output alone: dd of as many bytes into a file that is replaced each
  # time, as the job's is. In the jobs' rounds they would add two fifths
  # to what the disk has to take in, and every job would wait for some of it.
  jobfile="$tmp/jobs-${size}x.tsv"
  writefile="$tmp/writes-${size}x.tsv"
  {
    printf 'wc-l\twc -l %s\n' "$cat_name"
    printf 'cat\tcat %s\n' "$cat_name"
    for i in "${!job_names[@]}"; do
      n=${job_names[$i]}
      printf '%s\t%s %s %s\n' "$n" "$vestran" "$cat_name" "$(own_args "$i")"
      [ -n "$base_vestran" ] && printf 'base-%s\t%s %s base-%s\n' "$n" "$base_vestran" "$cat_name" "$(own_args "$i")"
    done
    printf 'gzip-dc\tgzip -dc %s\n' "$gz_name"
    for g in "${!gz_job_names[@]}"; do
      printf '%s\t%s %s %s\n' "${gz_job_names[$g]}" "$vestran" "$gz_name" "$(own_args "${gz_job_of[$g]}")"
    done
  } >"$jobfile"
  for n in "${job_names[@]}"; do
    printf 'write-%s\tdd if=/dev/zero of=write-%s.out bs=256K iflag=count_bytes count=%s status=none\n' \
      "$n" "$n" "${out_bytes[$n,$size]}"
  done >"$writefile"
  results="$tmp/results-${size}x.tsv"
  (cd "$tmp" && "$timer" --runs "$runs" --warmup "$warmup" "$jobfile" &&
     "$timer" --runs "$runs" --warmup "$warmup" "$writefile") >"$results"
  while IFS=$'\t' read -r name med _min _max rss status; do
    if [ "$status" != 0 ]; then
      echo "bench/run.sh: job $name ended with status $status" >&2
      exit 1
    fi
    median[$name,$size]=$med
    [ -z "${peak[$name,$size]:-}" ] && peak[$name,$size]=$rss
  done <"$results"

  wc_ms=${median[wc-l,$size]}
  ratio() { awk -v a="$1" -v b="$wc_ms" 'BEGIN{printf "%.2f", a/b}'; }
  mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k/1024}'; }
  echo
  echo "| job | command | median ms | x wc -l | target | | output MB | writing it alone: ms, x wc -l | peak MiB |"
  echo "|---|---|---:|---:|---:|---|---:|---:|---:|"
  echo "| wc -l | \`wc -l CAT\` | ${wc_ms} | 1.00 | | | | | $(mib "${peak[wc-l,$size]}") |"
  echo "| cat | \`cat CAT > /dev/null\` | ${median[cat,$size]} | $(ratio "${median[cat,$size]}") | | | | | $(mib "${peak[cat,$size]}") |"
  for i in "${!job_names[@]}"; do
    n=${job_names[$i]}
    r=$(ratio "${median[$n,$size]}")
    verdict=$(awk -v r="$r" -v t="${job_targets[$i]}" 'BEGIN{print (r <= t) ? "met" : "NOT met"}')
    [ "$tiny" = 1 ] && verdict="(tiny: not judged)"
    mb=$(awk -v b="${out_bytes[$n,$size]}" 'BEGIN{printf "%.1f", b/1e6}')
    w=${median[write-$n,$size]}
    echo "| $n | \`vestran CAT ${job_args[$i]}\` | ${median[$n,$size]} | $r | <= ${job_targets[$i]} | $verdict | $mb | $w, $(ratio "$w") | $(mib "${peak[$n,$size]}") |"
  done
  if [ -n "$base_vestran" ]; then
    echo
    echo "| job | median ms | $rev median ms | ratio to $rev | outputs |"
    echo "|---|---:|---:|---:|---|"
    for n in "${job_names[@]}"; do
      b=${median[base-$n,$size]}
      echo "| $n | ${median[$n,$size]} | $b | $(awk -v a="${median[$n,$size]}" -v b="$b" 'BEGIN{printf "%.3f", a/b}') | ${identical[$n,$size]:+byte-identical} |"
    done
  fi
  echo
  gz_ms=${median[gzip-dc,$size]}
  inflation=$(awk -v a="${median[gz-default,$size]}" -v b="${median[default,$size]}" 'BEGIN{printf "%.1f", a-b}')
  echo "gzip -9 file: inflation as the default job pays it: ${inflation} ms"
  echo
  echo "| job on CAT.gz | command | median ms | x gzip -dc | target | | raw job ms | + inflation | peak MiB |"
  echo "|---|---|---:|---:|---|---|---:|---:|---:|"
  echo "| gzip -dc | \`gzip -dc CAT.gz > /dev/null\` | ${gz_ms} | 1.00 | | | | | $(mib "${peak[gzip-dc,$size]}") |"
  for g in "${!gz_job_names[@]}"; do
    n=${gz_job_names[$g]}
    raw=${job_names[${gz_job_of[$g]}]}
    r=$(awk -v a="${median[$n,$size]}" -v b="$gz_ms" 'BEGIN{printf "%.2f", a/b}')
    if [ "$n" = gz-default ]; then
      target="<= $gz_default_target x gzip -dc"
      verdict=$(awk -v r="$r" -v t="$gz_default_target" 'BEGIN{print (r <= t) ? "met" : "NOT met"}')
    else
      target="<= raw + inflation"
      verdict=$(awk -v a="${median[$n,$size]}" -v b="${median[$raw,$size]}" -v f="$inflation" \
                'BEGIN{print (a <= b + f) ? "met" : "NOT met"}')
    fi
    [ "$tiny" = 1 ] && verdict="(tiny: not judged)"
    plus=$(awk -v b="${median[$raw,$size]}" -v f="$inflation" 'BEGIN{printf "%.1f", b+f}')
    echo "| $n | \`vestran CAT.gz ${job_args[${gz_job_of[$g]}]}\` | ${median[$n,$size]} | $r | $target | $verdict | ${median[$raw,$size]} | $plus | $(mib "${peak[$n,$size]}") |"
  done
  echo
  for n in "${job_names[@]}"; do echo "$n: ${summaries[$n,$size]}"; done
  rm -f "$cat_file" "$tmp/$gz_name" "$tmp"/*.bin "$tmp"/*.txt "$tmp"/write-*.out
done

first=${sizes%% *}
for size in $sizes; do
  [ "$size" = "$first" ] && continue
  echo
  echo "== growth from ${first}x to ${size}x (linear: at most $(awk -v a="$size" -v b="$first" 'BEGIN{print 1.05*a/b}') x the time; memory the same)"
  for n in wc-l cat "${job_names[@]}" gzip-dc "${gz_job_names[@]}"; do
    awk -v n="$n" -v a="${median[$n,$size]}" -v b="${median[$n,$first]}" \
        -v ra="${peak[$n,$size]}" -v rb="${peak[$n,$first]}" -v f="$(awk -v a="$size" -v b="$first" 'BEGIN{print a/b}')" \
        'BEGIN{g=a/b; printf "%-12s time x %6.2f  (%s)   peak %.1f -> %.1f MiB\n", n, g, (g <= 1.05*f) ? "linear" : "NOT linear", rb/1024, ra/1024}'
  done
done

if [ "$micro" = 1 ]; then
  echo
  echo "== micro-benchmarks of the hot pieces"
  if [ "$tiny" = 1 ]; then
    "$micro_bench" --benchmark_min_time=0.001
  else
    "$micro_bench"
  fi
fi
