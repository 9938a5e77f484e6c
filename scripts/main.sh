#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in, installs the VST3 and LV2
# bundles and the command-line tools for the current user and renders a demo voice through a
# few settings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
bash scripts/configure.sh
ninja -C build BrovikPax_VST3 BrovikPax_LV2 BrovikPax_LV2_Presets BrovikPax_Standalone pax-host-presets pax-render pax-demo-voice

artefacts=build/plugin/BrovikPax_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Brovik Pax Free.vst3" "$HOME/.lv2/Brovik Pax Free.lv2"
cp -r "$artefacts/VST3/Brovik Pax Free.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Brovik Pax Free.lv2" "$HOME/.lv2/"
# The factory presets as VST3 preset files, where VST3 hosts list them (the LV2 bundle has its own).
vst3_presets="$HOME/.vst3/presets/Brovik/Brovik Pax Free"
rm -rf "$vst3_presets"
build/tools/host-presets/pax-host-presets --vst3 "$vst3_presets" > /dev/null

# The tools go where per-user programs live (the XDG base directory convention).
bindir="$HOME/.local/bin"
mkdir -p "$bindir"
install -m 755 build/tools/render/pax-render build/tools/demo-voice/pax-demo-voice "$bindir/"

demo="$root/out/demo"
mkdir -p "$demo"
"$bindir/pax-demo-voice" "$demo/voice.wav" --contour "$demo/voice-pitch.txt"
render() {
    local name=$1
    shift
    "$bindir/pax-render" "$demo/voice.wav" "$demo/$name.wav" --quiet "$@"
    echo "  $demo/$name.wav  ($*)"
}
echo "Demo renders:"
render up-a-fourth --set pitch=5
render octave-down-bigger --set pitch=-12 --set formant=-3
render chipmunk --set pitch=12 --set link=1
render hard-tune-a-minor --set mode=QUANTIZE --set key=A --set scale=MINOR --set retune=HARD
render robot-c3 --set mode=ROBOT --set robotNote=C3
render double-wide --set pitch=-5 --set double=on --set width=100   # stereo: dry left, double right
render dark-drive --set formant=2 --set tone=-40 --set drive=35

echo
echo "Installed: $HOME/.vst3/Brovik Pax Free.vst3"
echo "           $HOME/.lv2/Brovik Pax Free.lv2 (with the 48 factory presets)"
echo "           $vst3_presets (the 48 factory presets for VST3 hosts)"
echo "Standalone: $root/$artefacts/Standalone/Brovik Pax Free"
echo "Tools:      $bindir/pax-render, $bindir/pax-demo-voice"
case ":$PATH:" in
  *":$bindir:"*) ;;
  *) echo "            ($bindir is not on your PATH: add it, e.g. in ~/.profile)" ;;
esac
echo "Demo voice: $demo/voice.wav (its pitch contour: $demo/voice-pitch.txt)"
