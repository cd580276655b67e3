#!/usr/bin/env bash
# install_test.sh BUILD [OSTREL_VCAM]: `cmake --install` of the build into a fresh prefix carries the
# manual pages (rendered by man without warnings where man is installed), the bash completion that
# completes commands, control names and camera ids, the udev rule and the documentation.
set -euo pipefail
build=$1 vcam=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
fail=0
pages=(share/man/man1/ostrel.1 share/man/man3/libostrel.3)
[ -n "$vcam" ] && pages+=(share/man/man1/ostrel-vcam.1)
for f in "${pages[@]}" share/bash-completion/completions/ostrel lib/udev/rules.d/70-ostrel.rules \
         share/doc/ostrel/README.md; do
  [ -s "$prefix/$f" ] || { echo "FAIL: $f is not installed"; fail=1; }
done
[ -z "$vcam" ] || [ -s "$prefix/share/doc/ostrel/vcam.md" ] || { echo "FAIL: vcam.md is not installed"; fail=1; }
# The GStreamer plugin, where GStreamer was found: in the prefix's plugin folder, loadable from there
# (it finds libostrel.so.1 in the prefix), and the preview program where `ostrel view` looks for it.
if [ -e "$build/gst/plugins/libgstostrel.so" ]; then
  plugin=$(find "$prefix" -path '*/gstreamer-1.0/libgstostrel.so' | head -1)
  if [ -z "$plugin" ]; then
    echo "FAIL: the GStreamer plugin is not installed"; fail=1
  elif grep -q "^OSTREL_SANITIZE:BOOL=ON" "$build/CMakeCache.txt"; then
    echo "sanitizer build: the installed plugin needs the ASan runtime preloaded, not loaded here"
  elif ! (cd "$(dirname "$plugin")" && GST_REGISTRY="$prefix/registry.bin" GST_REGISTRY_FORK=no \
          GST_PLUGIN_PATH="$PWD" gst-inspect-1.0 ostrelsrc 2>&1 | grep "Ostrel camera source" >/dev/null); then
    echo "FAIL: gst-inspect-1.0 does not load the installed plugin"; fail=1
  fi
  [ -x "$prefix/libexec/ostrel/ostrel-view" ] || { echo "FAIL: libexec/ostrel/ostrel-view is not installed"; fail=1; }
fi

if command -v man >/dev/null; then
  for page in "${pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$page" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] || { echo "FAIL: man -l $page:"; echo "$warnings"; fail=1; }
  done
else
  echo "man is not installed: pages not rendered"
fi

# complete WORDS...: what the completion offers for the last word, one per line (plain bash, with or
# without the bash-completion package).
complete_words() {
  PATH="$prefix/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ostrel
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/ostrel" "$@"
}
expect_offer() {  # expect_offer WANTED WORDS...
  local wanted=$1; shift
  local got
  got=$(complete_words "$@")
  grep -qxF -- "$wanted" <<<"$got" || { echo "FAIL: completing '$*' offers:"; echo "$got"; echo "not $wanted"; fail=1; }
}
expect_offer controls ostrel con
expect_offer view ostrel vi
expect_offer --codec ostrel view --co
expect_offer --json ostrel controls --j
expect_offer wbgain_red ostrel set wbg
expect_offer focus_mode ostrel get --camera 1 focus_m
if [ -n "$vcam" ]; then
  # The cameras for the completion's own `ostrel list`: a stand-in ostrel runs the installed one on
  # virtual cameras, so only the tool, not the shell, runs preloaded.
  mkdir "$prefix/wrap"
  printf '#!/bin/sh\nexec "%s" --camera g2 --camera g2-af -- "%s" "$@"\n' "$vcam" "$prefix/bin/ostrel" >"$prefix/wrap/ostrel"
  chmod +x "$prefix/wrap/ostrel"
  got=$(PATH="$prefix/wrap:$PATH" bash -c 'source "$1/share/bash-completion/completions/ostrel"
    COMP_WORDS=(ostrel info --camera vid_a547); COMP_CWORD=3; _ostrel; printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix")
  grep -qxF 'vid_a547\&pid_0011' <<<"$got" || { echo "FAIL: camera ids offered:"; echo "$got"; fail=1; }
fi
[ $fail = 0 ] && echo "install checks passed"
exit $fail
