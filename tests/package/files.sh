#!/usr/bin/env bash
# What a desktop user gets besides the program: files.sh CASE SOURCE_DIR [BUILD_DIR WORK_DIR]
#   desktop  the menu entry passes desktop-file-validate and names the program in English and Japanese
#   metainfo the AppStream metainfo passes appstreamcli's strict validation without the network
#   man      the man page renders with man -l without one groff warning
#   install  cmake --install into a DESTDIR puts every file where a desktop looks for it
set -euo pipefail
what=$1 src=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# desktop-file-validate passes a file it warns about: any output at all is a failure.
quiet() {
  local out
  out=$("$@" 2>&1) || fail "$* failed: $out"
  [[ -z "$out" ]] || fail "$* complained: $out"
}

check_desktop() {
  local file=$1
  quiet desktop-file-validate "$file"
  for key in Name Name\\[ja\\] Comment Comment\\[ja\\]; do
    grep -q "^$key=" "$file" || fail "$file has no $key"
  done
  grep -qx 'Categories=AudioVideo;Audio;Recorder;' "$file" || fail "$file: Categories are not AudioVideo;Audio;Recorder"
  # The launcher's and task bar's menu: 録音, 停止, 新規, two keeps, a mark and the view, each
  # running the command line.
  grep -qx 'Actions=record;stop;new;keep30;keep300;mark;view;' "$file" ||
    fail "$file: Actions are not record;stop;new;keep30;keep300;mark;view"
  local action
  for action in "record:録音:record" "stop:停止:stop" "new:新規:new" "keep30:直前の 30 秒を書き出す:keep 30" \
                "keep300:直前の 5 分を書き出す:keep 300" "mark:マークを付ける:mark" "view:録音中の音を見る・聴く:view"; do
    local id=${action%%:*} rest=${action#*:}
    local ja=${rest%%:*} command=${rest#*:}
    python3 - "$file" "$id" "$ja" "$command" <<'PY' || fail "$file: the action $id lacks its names or its command"
import configparser, sys
c = configparser.RawConfigParser(strict=True, interpolation=None)
c.optionxform = str
c.read(sys.argv[1], encoding="utf-8")
a = c["Desktop Action " + sys.argv[2]]
sys.exit(not (a.get("Name") and a.get("Name[ja]") == sys.argv[3] and a.get("Exec", "").endswith("corvantis --" + sys.argv[4])))
PY
  done
}

check_man() {
  local file=$1 out err
  err=$(mktemp)
  # man -l renders a .gz as well; --warnings=w passes -ww to groff.
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$file" 2>"$err") || fail "man -l $file failed: $(cat "$err")"
  [[ ! -s "$err" ]] || fail "man -l $file warned: $(cat "$err")"
  rm -f "$err"
  for text in NAME SYNOPSIS --help --version --record --stop --new --toggle --status Corvantis.tmp "EXIT STATUS" \
              "KEYBOARD SHORTCUT" GNOME KDE; do
    grep -qF -- "$text" <<<"$out" || fail "the rendered man page lacks \"$text\""
  done
}

case $what in
desktop) check_desktop "$src/dist/io.github.corvantis.Corvantis.desktop" ;;
metainfo) appstreamcli validate --no-net --strict "$src/dist/io.github.corvantis.Corvantis.metainfo.xml" ;;
man) check_man "$src/dist/corvantis.1" ;;
install)
  build=$3 root=$4
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
  usr=$root/usr
  [[ -x $usr/bin/corvantis ]] || fail "no executable usr/bin/corvantis"
  cmp -s "$usr/bin/corvantis" "$build/app/Corvantis" || fail "usr/bin/corvantis is not the program built"
  check_desktop "$usr/share/applications/io.github.corvantis.Corvantis.desktop"
  grep -qx 'Icon=io.github.corvantis.Corvantis' "$usr/share/applications/io.github.corvantis.Corvantis.desktop" \
    || fail "the menu entry names another icon"
  # validate-tree also finds the menu entry the metainfo launches.
  appstreamcli validate-tree --no-net --strict "$root"
  check_man "$usr/share/man/man1/corvantis.1.gz"
  icons=$usr/share/icons/hicolor
  [[ -s $icons/scalable/apps/io.github.corvantis.Corvantis.svg ]] || fail "no scalable icon"
  for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/io.github.corvantis.Corvantis.png
    [[ -f $png ]] || fail "no $size px icon"
    python3 - "$png" "$size" <<'PY' || fail "$png is not a $size x $size PNG"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
sys.exit(not (head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size)))
PY
  done
  extra=$(cd "$root" && find . -type f | grep -v -e '^./usr/bin/corvantis$' -e '^./usr/share/applications/' \
          -e '^./usr/share/metainfo/' -e '^./usr/share/icons/hicolor/' -e '^./usr/share/man/man1/corvantis.1.gz$' || true)
  [[ -z "$extra" ]] || fail "installed besides the program's files: $extra"
  ;;
*) fail "no case $what" ;;
esac
echo "$what: ok"
