#!/usr/bin/env bash
# The 32-bit id3dump over every corpus file under valgrind memcheck, one-shot,
# stopped after every frame in fresh instances, and with large blocks
# refused: any memcheck error fails. Exit 77 (skipped) without a corpus.
set -uo pipefail
id3dump=$1
corpus=$2
if [ ! -d "$corpus" ]; then
  echo "valgrind_corpus: no corpus at $corpus; skipped"
  exit 77
fi
mapfile -t files < <(find "$corpus" -type f ! -name README.md | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "valgrind_corpus: $corpus holds no files; skipped"
  exit 77
fi
status=0
for mode in "" "--stop-every 1 --resume-fresh" "--fail-large-alloc"; do
  log=$(mktemp)
  # shellcheck disable=SC2086
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes --quiet --log-file="$log" "$id3dump" --trace $mode "${files[@]}" > /dev/null 2>&1
  rc=$?
  # id3dump answers 1 when some file holds no tag; that is not a memory error.
  if [ $rc -ne 0 ] && [ $rc -ne 1 ]; then
    echo "valgrind_corpus: id3dump --trace $mode: exit status $rc"
    cat "$log"
    status=1
  elif [ -s "$log" ]; then
    echo "valgrind_corpus: id3dump --trace $mode: valgrind reported:"
    cat "$log"
    status=1
  else
    echo "valgrind_corpus: id3dump --trace $mode: ${#files[@]} files, no errors"
  fi
  rm -f "$log"
done
exit $status
