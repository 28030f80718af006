#!/usr/bin/env python3
"""Times Python's urllib.parse.quote_plus(s, safe='@*') and Node's encodeURIComponent on the
texts of codec_bench, for the README table: input code units per nanosecond (UTF-16 units of the
text) and the ratio to curl_easy_escape on the same text, measured by codec_bench in the same
run.

Usage: bench/other_encoders.py [path/to/codec_bench]   (default build/release/bench/codec_bench)
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import timeit
import urllib.parse

NODE_SCRIPT = r"""
const fs = require('fs');
const [file, repeats] = [process.argv[1], Number(process.argv[2])];  // node -e: no script path
const text = fs.readFileSync(file).toString('utf16le');
let sink = 0;
function once(n) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; ++i) sink += encodeURIComponent(text).length;
  return Number(process.hrtime.bigint() - t0) / n;
}
let n = 1;
while (once(n) * n < 2e8) n *= 2;  // at least 0.2 s per sample
const samples = [];
for (let r = 0; r < repeats; ++r) samples.push(once(n));
samples.sort((a, b) => a - b);
console.log(JSON.stringify({ns: samples[Math.floor(samples.length / 2)], sink}));
"""


def median_ns_python(text, repeats=5):
    def call():
        return urllib.parse.quote_plus(text, safe='@*')
    timer = timeit.Timer(call)
    number, _ = timer.autorange()  # at least 0.2 s per sample
    return statistics.median(t / number for t in timer.repeat(repeats, number)) * 1e9


def median_ns_node(path, repeats=5):
    out = subprocess.run(['node', '-e', NODE_SCRIPT, path, str(repeats)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)['ns']


def curl_medians(bench):
    """Median ns per call of curl_easy_escape per text label, from codec_bench."""
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        subprocess.run([bench, '--benchmark_filter=curl_easy_escape', '--benchmark_repetitions=5',
                        '--benchmark_report_aggregates_only=true', f'--benchmark_out={out.name}',
                        '--benchmark_out_format=json'], check=True, capture_output=True)
        results = json.load(out)
    medians = {}
    for b in results['benchmarks']:
        if b.get('aggregate_name') == 'median':
            label = b['run_name'].split('/', 1)[1].rsplit('/', 1)[0]  # "url/4KiB"
            medians[label] = b['real_time']  # ns
    return medians


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else 'build/release/bench/codec_bench'
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([bench, f'--dump_texts={tmp}'], check=True)
        curl = curl_medians(bench)
        print('| text | units | quote_plus units/ns (vs curl) | encodeURIComponent units/ns (vs curl) |'
              ' curl_easy_escape units/ns |')
        print('|---|---|---|---|---|')
        for name in ('url', 'japanese', 'mixed', 'unreserved'):
            for size in ('4KiB', '64KiB', '1MiB', '16MiB'):
                label = f'{name}/{size}'
                path = os.path.join(tmp, f'{name}_{size}.utf16le')
                with open(path, 'rb') as f:
                    text = f.read().decode('utf-16-le')
                units = len(text.encode('utf-16-le')) // 2
                py = median_ns_python(text)
                js = median_ns_node(path)
                c = curl[label]
                print(f'| {label} | {units} | {units / py:.3f} ({c / py:.2f}x) |'
                      f' {units / js:.3f} ({c / js:.2f}x) | {units / c:.3f} |', flush=True)


if __name__ == '__main__':
    main()
