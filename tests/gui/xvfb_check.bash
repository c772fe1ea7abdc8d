# Sourced by the real-window tests: exits 77 (skipped) when a tool in "$@" is missing or Xvfb
# itself cannot start.
for tool in xvfb-run "$@"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (scripts/bootstrap installs it)"
    exit 77
  fi
done
if ! xvfb-run -a true >/dev/null 2>&1; then
  echo "skipped: Xvfb cannot start here"
  exit 77
fi
