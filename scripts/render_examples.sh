#!/usr/bin/env bash
# Renders every scene in examples/ with the built vhost into docs/images/NAME.png, the pictures
# the README shows. The motion example gives a few of its frames (motion_F.png). The capture
# examples get a third picture without the capture (capture_off.png) to compare with. The Targa
# example runs in a scratch folder, since its filter writes its .tga files into the folder vhost
# runs in; the script names the files written, and its picture is the same scene with the lines
# drawn over the frame (output "RGBA"), because "TargaFile" output leaves the frame's alpha at 0.
#   scripts/render_examples.sh [VHOST]   (default: build/vhost, made by scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

vhost="${1:-build/vhost}"
if [ ! -x "$vhost" ]; then
  echo "render_examples: no vhost at $vhost (run scripts/setup.sh first)" >&2
  exit 1
fi
vhost="$(cd "$(dirname "$vhost")" && pwd)/$(basename "$vhost")"

images="$root/docs/images"
mkdir -p "$images"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

motion_frames=(1 3 6)

# Writes a copy of scene $1 to $2 with sed expression $3 applied; stops when nothing changed.
variant() {
  sed "$3" "$1" > "$2"
  if cmp -s "$1" "$2"; then
    echo "render_examples: could not derive a variant of $1 ($3)" >&2
    exit 1
  fi
}

for scene in examples/*.json; do
  name="$(basename "$scene" .json)"
  case "$name" in
    motion)
      for frame in "${motion_frames[@]}"; do
        "$vhost" render "$scene" --frames "$frame-$frame" -o "$images/${name}_$frame.png"
        echo "render_examples: $scene frame $frame -> docs/images/${name}_$frame.png"
      done
      ;;
    capture_factor2)
      # The same scene with "Antialias" 0: no sub-pixel capture.
      variant "$scene" "$scratch/capture_off.json" "/Opt_AntiAlias1/,/}/ s/I4 2 0/I4 0 0/"
      "$vhost" render "$scratch/capture_off.json" -o "$images/capture_off.png"
      echo "render_examples: $scene with Antialias 0 -> docs/images/capture_off.png"
      "$vhost" render "$scene" -o "$images/$name.png"
      echo "render_examples: $scene -> docs/images/$name.png"
      ;;
    targa_layers)
      mkdir "$scratch/targa"
      (cd "$scratch/targa" && "$vhost" render "$root/$scene" -o "$scratch/targa_frame.png")
      echo "render_examples: $scene wrote these Targa files:"
      for file in "$scratch"/targa/*.tga; do
        [ -e "$file" ] || { echo "render_examples: $scene wrote no Targa file" >&2; exit 1; }
        echo "  $(basename "$file") ($(stat -c %s "$file") bytes)"
      done
      # The picture: the lines the layer files hold, drawn over the frame (output 0 "RGBA").
      variant "$scene" "$scratch/targa_rgba.json" "/Opt_GlobalSet1/,/}/ s/I4 0 0 2 /I4 0 0 0 /"
      (cd "$scratch/targa" && "$vhost" render "$scratch/targa_rgba.json" -o "$images/$name.png")
      echo "render_examples: $scene with output RGBA -> docs/images/$name.png"
      ;;
    *)
      "$vhost" render "$scene" -o "$images/$name.png"
      echo "render_examples: $scene -> docs/images/$name.png"
      ;;
  esac
done
