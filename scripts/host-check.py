#!/usr/bin/python3
"""The built VST3 and LV2 in the hosts people use: Ardour 7 headless (ardour7-lua, its "None
(Dummy)" backend; sessions made with a recorded voice on mono and stereo tracks, exported, saved,
reopened, automated) and jalv (console, and its generic UI under Xvfb with JACK's dummy driver).
Prints every check as "holds" or "FAILS" with its figures; exit status 1 when any fails.

Run through scripts/host-check.sh (it installs the hosts and builds the plug-ins). Everything
it writes goes to out/host-check: a home folder of its own (the plug-ins, their VST3 presets,
Ardour's configuration and plug-in cache), the sessions, the exports, jalv's logs and the
screenshot of its generic UI. Nothing is installed for the user.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PAX_BUILD_DIR", os.path.join(ROOT, "build"))
ARTEFACTS = os.path.join(BUILD, "plugin", "BrovikPax_artefacts", "Release")
OUT = os.path.join(ROOT, "out", "host-check")
HOME = os.path.join(OUT, "home")
SESSIONS = os.path.join(OUT, "sessions")
VST3_UID = "ABCDEF019182FAEB4272766B42506178"
LV2_URI = "http://brovik.audio/plugins/pax-free"
RATE = 48000
SC = 282240000  # Ardour's superclock ticks per second
REGION_AT = 0.5  # seconds: the voice starts here
EXPORT_PRESET = "6f1e2b0c-8d3a-4c1e-9a52-0b7d3c5e9f11"

# Parameter order (the host's), ranges (for VST3's normalised values) and defaults.
PARAMS = [("mode", 0, 3, 0), ("pitch", -12, 12, 0), ("fine", -100, 100, 0), ("formant", -12, 12, 0),
          ("link", 0, 1, 0), ("key", 0, 11, 0), ("scale", 0, 7, 0), ("robotNote", 24, 84, 48),
          ("retune", 0, 100, 0), ("glide", 0, 100, 15), ("mix", 0, 100, 100), ("drive", 0, 100, 0),
          ("tone", -100, 100, 0), ("double", 0, 1, 0), ("width", 0, 100, 80), ("output", -24, 12, 0),
          ("live", 0, 1, 1)]
INDEX = {p[0]: i for i, p in enumerate(PARAMS)}

results = []
crashed_runs = []


def report(fault, what, holds, figures):
    """holds: True, False, or None for a check this script cannot make."""
    results.append((fault, what, holds, figures))
    state = {True: "holds", False: "FAILS", None: "n/a  "}[holds]
    print("  [%s] %-5s %s: %s" % (state, fault, what, figures), flush=True)


def env():
    e = dict(os.environ)
    e["HOME"] = HOME
    e["LV2_PATH"] = os.path.join(HOME, ".lv2")
    e["JACK_DEFAULT_SERVER"] = "paxhostcheck"
    e.pop("XDG_CONFIG_HOME", None)
    e.pop("XDG_CACHE_HOME", None)
    return e


# ----------------------------------------------------------------------------- the home folder
def prepare_home():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(os.path.join(HOME, ".vst3"))
    os.makedirs(os.path.join(HOME, ".lv2"))
    os.makedirs(SESSIONS)
    vst3 = os.path.join(HOME, ".vst3", "Brovik Pax Free.vst3")
    shutil.copytree(os.path.join(ARTEFACTS, "VST3", "Brovik Pax Free.vst3"), vst3)
    shutil.copytree(os.path.join(ARTEFACTS, "LV2", "Brovik Pax Free.lv2"), os.path.join(HOME, ".lv2", "Brovik Pax Free.lv2"))
    presets = os.path.join(HOME, ".vst3", "presets", "Brovik", "Brovik Pax Free")
    subprocess.run([os.path.join(BUILD, "tools", "host-presets", "pax-host-presets"), "--vst3", presets],
                   check=True, env=env(), stdout=subprocess.DEVNULL)
    # Ardour trusts its VST3 cache only when it is newer than the bundle.
    old = time.time() - 120
    for d, _, files in os.walk(vst3):
        for f in files + ["."]:
            os.utime(os.path.join(d, f), (old, old))
    e = env()
    e["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
    subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", "-q", vst3], check=True, env=e,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A float WAV export without dither, so that two exports can be compared to the bit.
    exp = os.path.join(HOME, ".config", "ardour7", "export")
    os.makedirs(exp)
    with open(os.path.join(exp, "paxcheck.preset"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<ExportPreset id="%s" name="pax check float">\n'
                '  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>\n  <ExportFilename>\n'
                '    <Folder relative="1" path="export"/>\n    <Field name="label" enabled="1"/>\n'
                '    <Field name="session" enabled="0"/>\n    <Field name="snapshot" enabled="0"/>\n'
                '    <Field name="timespan" enabled="0"/>\n    <Field name="revision" enabled="0"/>\n'
                '    <Field name="time" enabled="0" value="T_None"/>\n    <Field name="date" enabled="0" value="D_None"/>\n'
                '  </ExportFilename>\n</ExportPreset>\n' % EXPORT_PRESET)


# ----------------------------------------------------------------------------- audio
def read_wav(path):
    d = open(path, "rb").read()
    i, ch, bits = 12, 1, 16
    while i < len(d):
        cid, size = d[i:i + 4], struct.unpack("<I", d[i + 4:i + 8])[0]
        if cid == b"fmt ":
            ch = struct.unpack("<H", d[i + 10:i + 12])[0]
            bits = struct.unpack("<H", d[i + 22:i + 24])[0]
        if cid == b"data":
            raw = d[i + 8:i + 8 + size]
            x = np.frombuffer(raw, "<f4") if bits == 32 else np.frombuffer(raw, "<i2") / 32768.0
            return x.reshape(-1, ch).astype(np.float64)
        i += 8 + size + (size & 1)
    raise RuntimeError("no audio in " + path)


def db(x):
    return 20.0 * np.log10(max(float(x), 1e-30))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def f0_track(x, hop=480, win=1920):
    """Fundamental per frame (YIN, 70 ... 900 Hz); 0 where unvoiced or quiet."""
    out = []
    lo, hi = int(RATE / 900), int(RATE / 70)
    level = 0.05 * np.max(np.abs(x))
    for s in range(0, len(x) - win - hi, hop):
        f = x[s:s + win + hi]
        if np.max(np.abs(f[:win])) < level:
            out.append(0.0)
            continue
        d = np.array([np.sum((f[:win] - f[t:t + win]) ** 2) for t in range(hi + 1)])
        cm = d[1:] * np.arange(1, hi + 1) / np.maximum(np.cumsum(d[1:]), 1e-12)
        cm = np.concatenate([[1.0], cm])
        cand = np.where(cm[lo:hi] < 0.15)[0]
        if len(cand) == 0:
            out.append(0.0)
            continue
        t = cand[0] + lo
        while t + 1 < hi and cm[t + 1] < cm[t]:
            t += 1
        a, b, c = cm[t - 1], cm[t], cm[t + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
        out.append(RATE / (t + shift))
    return np.array(out)


def shift_semitones(inp, out, frames=None):
    a, b = f0_track(inp), f0_track(out)
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ok = (a > 0) & (b > 0)
    if frames is not None:
        ok &= frames[:n]
    if np.count_nonzero(ok) < 10:
        return float("nan")
    return float(np.median(12.0 * np.log2(b[ok] / a[ok])))


# ----------------------------------------------------------------------------- Ardour
def ardour(lua, name, timeout=300):
    path = os.path.join(SESSIONS, name + ".lua")
    with open(path, "w") as f:
        f.write('io.stdout:setvbuf("no")\n'
                # Lua's collector must not delete an export Ardour is still finishing: a collected
                # SimpleExport frees format objects its process thread frees too (Ardour 7.3 then
                # aborts with a corrupted heap). The collector waits until the session is done.
                'collectgarbage("stop")\nkeep = {}\n'
                'local be = AudioEngine:set_backend("None (Dummy)", "", "")\n'
                'AudioEngine:set_sample_rate(%d); AudioEngine:set_buffer_size(512); AudioEngine:start(false)\n'
                % RATE +
                # The script's references to routes and plug-ins go before the session does: a
                # route the Lua state still holds at exit is destroyed after its session (a
                # use-after-free in Ardour that ends the run with a heap corruption).
                "do\n" + lua + "end\nkeep = nil\ncollectgarbage(\"restart\")\ncollectgarbage()\ncollectgarbage()\nclose_session()\n")
    # A run that ends by a signal (Ardour 7.3 aborts now and then with a corrupted heap, see
    # crashed_runs) is made again, up to three times; every such end is counted and reported.
    for attempt in range(3):
        try:
            p = subprocess.run(["ardour7-lua", path], env=env(), capture_output=True, text=True, timeout=timeout)
            text = p.stdout + p.stderr
            code = p.returncode
        except subprocess.TimeoutExpired as e:
            text = (e.stdout or b"").decode(errors="replace") + "\nTIMEOUT after %d s" % timeout
            code = "timeout"
        with open(path[:-4] + (".log" if attempt == 0 else ".retry%d.log" % attempt), "w") as f:
            f.write(text)
        if code == 0:
            break
        crashed_runs.append("%s (%s)" % (os.path.basename(path[:-4]), code))
    values = {}
    for line in text.splitlines():
        m = re.match(r"^RESULT (\S+) (.*)$", line)
        if m:
            values[m.group(1)] = m.group(2)
    if "free()" in text or "double free" in text or "Segmentation" in text:
        values["crash"] = "yes"
    return values, text


def lua_index(kind, pid):
    # Ardour's control index: the LV2's latency, freewheel and enabled ports come first.
    return INDEX[pid] + (3 if kind == "lv2" else 0)


def lua_value(kind, pid, value):
    _, lo, hi, _ = PARAMS[INDEX[pid]]
    return value if kind == "lv2" else (value - lo) / (hi - lo)


def lua_plugin(kind):
    if kind == "vst3":
        return 'ARDOUR.LuaAPI.new_plugin(Session, "%s", ARDOUR.PluginType.VST3, "")' % VST3_UID
    return 'ARDOUR.LuaAPI.new_plugin(Session, "%s", ARDOUR.PluginType.LV2, "")' % LV2_URI


def lua_sets(kind, settings):
    return "".join("ARDOUR.LuaAPI.set_processor_param(p, %d, %r)\n" % (lua_index(kind, k), lua_value(kind, k, v))
                   for k, v in settings.items())


def lua_read_all(kind):
    lines = []
    for pid, _, _, _ in PARAMS:
        lines.append('print("RESULT %s " .. tostring(ARDOUR.LuaAPI.get_processor_param(p, %d, true)))'
                     % (pid, lua_index(kind, pid)))
    return "\n".join(lines) + "\n"


def make_session(name, kind, channels, settings, voice, total):
    d = os.path.join(SESSIONS, name)
    lua = ('local s = create_session("%s", "%s", %d)\n'
           'local t = Session:new_audio_track(%d, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()\n'
           't:output():disconnect_all(nil)\n'
           'for c = 0, t:output():n_ports():n_audio() - 1 do t:output():audio(c):connect("Master/audio_in " .. (c + 1)) end\n'
           'local p = %s\nassert(not p:isnil())\nt:add_processor_by_index(p, 0, nil, true)\n'
           'local pi = p:to_insert()\n'
           'print("RESULT plugin_in " .. pi:input_streams():n_audio())\n'
           'print("RESULT plugin_out " .. pi:output_streams():n_audio())\n'
           % (d, name, RATE, channels, lua_plugin(kind)))
    lua += lua_read_all(kind).replace("RESULT ", "RESULT inserted_")
    lua += lua_sets(kind, settings)
    lua += 'Session:save_state("", false, false, false, false, false)\n'
    values, text = ardour(lua, name + "-make")
    add_region(d, name, voice, channels, total)
    return d, values


def add_region(d, name, wav, channels, total):
    """Puts the voice on the track's playlist, as an import would: one source per channel."""
    x = read_wav(wav)
    n = len(x)
    audio = os.path.join(d, "interchange", name, "audiofiles")
    os.makedirs(audio, exist_ok=True)
    path = os.path.join(d, name + ".ardour")
    s = open(path).read()
    m = re.search(r'id-counter="(\d+)"', s)
    nid = int(m.group(1)) + 10
    s = s.replace(m.group(0), 'id-counter="%d"' % (nid + 20))
    srcs, ids = [], []
    for c in range(channels):
        fn = "voice-%d.wav" % c
        write_wav(os.path.join(audio, fn), x[:, min(c, x.shape[1] - 1)])
        srcs.append('    <Source name="%s" type="audio" flags="" id="%d" captured-for="" take-id="" channel="0" origin="" gain="1"/>'
                    % (fn, nid + c))
        ids.append(nid + c)
    sources = " ".join('source-%d="%d" master-source-%d="%d"' % (c, i, c, i) for c, i in enumerate(ids))
    common = ('muted="0" opaque="1" start="a0" sync-position="a0" layering-index="0" type="audio" '
              'scale-amplitude="1" channels="%d" %s' % (channels, sources))
    length = n * SC // RATE
    s = s.replace("<Sources/>", "<Sources>\n" + "\n".join(srcs) + "\n  </Sources>")
    s = s.replace("<Regions/>", '<Regions>\n    <Region name="voice" whole-file="1" length="a%d@a0" id="%d" %s/>\n  </Regions>'
                  % (length, nid + 8, common))
    s = re.sub(r'(<Playlist id="\d+" name="voice" type="audio"[^>]*?)/>',
               lambda mm: mm.group(1) + '>\n      <Region name="voice.1" whole-file="0" length="a%d@a%d" id="%d" %s/>\n    </Playlist>'
               % (length, int(REGION_AT * SC), nid + 9, common), s, count=1)
    s = s.replace("<Locations/>", '<Locations>\n    <Location id="%d" name="session" start="a0" end="a%d" flags="IsSessionRange"/>\n  </Locations>'
                  % (nid + 12, int(total * SC)))
    open(path, "w").write(s)


def write_wav(path, mono):
    data = np.asarray(mono, dtype="<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 3, 1, RATE, RATE * 4, 4, 32) + b"data" + struct.pack("<I", len(data)) + data)


def export(d, name, count=1, before="", tag="x"):
    """Loads the session, runs `before`, exports `count` times; returns the export files."""
    outs = [os.path.join(SESSIONS, "%s-%s-%d" % (name, tag, i)) for i in range(count)]
    lua = 'local s = load_session("%s", "%s")\nassert(s)\nlocal t\nfor r in Session:get_tracks():iter() do t = r end\nlocal p = t:nth_plugin(0)\n' % (d, name)
    lua += before
    for o in outs:
        lua += ('os.execute("mkdir -p \'%s\'")\nlocal e = Session:simple_export()\ne:set_name("export")\ne:set_folder("%s")\n'
                'assert(e:set_preset("%s"))\nprint("RESULT exported " .. tostring(e:run_export()))\n'
                'keep[#keep + 1] = e\nARDOUR.LuaAPI.usleep(500000)\n' % (o, o, EXPORT_PRESET))
    values, text = ardour(lua, "%s-%s-export" % (name, tag))
    files = [os.path.join(o, "export.wav") for o in outs]
    return [f for f in files if os.path.exists(f)], values


def region_window(y, n):
    a = int(REGION_AT * RATE)
    return y[a:a + n]


def levels(voice, wav):
    x = read_wav(voice)[:, 0]
    y = region_window(read_wav(wav), len(x))
    ref = rms(x)
    return db(rms(y[:, 0]) / ref), db(rms(y[:, 1]) / ref), float(np.max(np.abs(y[:, 0] - y[:, 1]))), x, y


# ----------------------------------------------------------------------------- the checks
def check_mono_tracks(voice):
    total = REGION_AT + len(read_wav(voice)) / RATE + 0.5
    print("\n1, 2. A vocal on a mono track (a stereo track for comparison)", flush=True)
    cases = [("vst3", 1, {"pitch": 5}, "VST3 mono, +5 st"),
             ("vst3", 2, {"pitch": 5}, "VST3 stereo, +5 st"),
             ("lv2", 1, {"pitch": 5}, "LV2 mono, +5 st"),
             ("lv2", 1, {}, "LV2 mono, neutral"),
             ("lv2", 1, {"pitch": 5, "live": 0}, "LV2 mono, LIVE off"),
             ("lv2", 2, {"pitch": 5}, "LV2 stereo, +5 st")]
    nulls = {}
    for i, (kind, ch, settings, what) in enumerate(cases):
        name = "track%d" % i
        d, made = make_session(name, kind, ch, settings, voice, total)
        files, ex = export(d, name, count=2)
        if len(files) < 2:
            report("1" if kind == "vst3" else "2", what, False, "no export (%s)" % ex)
            continue
        l, r, lr, x, y = levels(voice, files[0])
        shift = shift_semitones(x, y[:, 0]) if settings.get("pitch") and settings.get("live", 1) else 0.0
        expect = settings.get("pitch", 0) if settings.get("live", 1) else 0
        fault = "1" if kind == "vst3" and ch == 1 else ("2" if kind == "lv2" and ch == 1 else "ref")
        holds = abs(l) < 1.0 and abs(r) < 1.0 and lr < 1e-6 and not np.isnan(shift) and abs(shift - expect) < 0.15
        report(fault, what, holds, "plug-in %s in / %s out; left %+.2f dB, right %+.2f dB of the input, |L-R| %.1e, shift %+.2f st (want %+d)"
               % (made.get("plugin_in", "?"), made.get("plugin_out", "?"), l, r, lr, shift, expect))
        if ch == 1 and settings.get("pitch") == 5 and settings.get("live", 1):
            nulls[kind] = (d, name, files)
    return nulls


def null_db(a, b):
    x, y = read_wav(a), read_wav(b)
    n = min(len(x), len(y))
    diff = float(np.max(np.abs(x[:n] - y[:n])))
    return (db(diff) - db(np.max(np.abs(x)))) if diff > 0 else float("-inf"), diff


def check_exports(nulls):
    print("\n6. Two exports of one session null", flush=True)
    for kind, (d, name, files) in sorted(nulls.items()):
        again, _ = export(d, name, count=1, tag="second-run")
        first = null_db(files[0], files[1])
        second = null_db(files[0], again[0]) if again else (float("nan"), float("nan"))
        holds = first[0] < -120 and second[0] < -120
        report("6", "%s mono +5 st" % kind.upper(), holds,
               "one Ardour run, two exports: %s dB re peak (max |diff| %.2g); another run: %s dB (max |diff| %.2g)"
               % (("%.1f" % first[0]), first[1], ("%.1f" % second[0]), second[1]))


def check_lv2_controls(voice):
    print("\n3. The LV2's controls in Ardour and jalv", flush=True)
    total = REGION_AT + len(read_wav(voice)) / RATE + 0.5
    d, made = make_session("controls", "lv2", 1, {"pitch": 5, "mode": 0}, voice, total)
    defaults = {pid: default for pid, _, _, default in PARAMS}
    wrong = {k: made.get("inserted_" + k) for k, v in defaults.items()
             if abs(float(made.get("inserted_" + k, "nan")) - v) > 1e-4}
    report("3", "controls after insert read the plug-in's values", not wrong,
           "all 17 as the plug-in starts (Mix 100, Live 1, Robot Note 48, Glide 15, Width 80)" if not wrong else "wrong: %s" % wrong)
    # Reopen: the saved value is what Ardour shows and what plays.
    files, ex = export(d, "controls", before=lua_read_all("lv2").replace("RESULT ", "RESULT reopened_"))
    pitch = float(ex.get("reopened_pitch", "nan"))
    x = read_wav(voice)[:, 0]
    shift = shift_semitones(x, region_window(read_wav(files[0]), len(x))[:, 0]) if files else float("nan")
    report("3", "save and reopen", abs(pitch - 5) < 1e-4 and abs(shift - 5) < 0.15,
           "Pitch reads %.2f after reopening, the export sounds %+.2f st" % (pitch, shift))
    # Automation: Pitch 0 for the first half of the voice, +7 after.
    mid = REGION_AT + len(x) / RATE / 2
    auto = ('local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (p, %d)\n'
            'cl:clear_list()\n'
            'cl:add(Temporal.timepos_t(0), 0, false, false)\n'
            'cl:add(Temporal.timepos_t(%d), 0, false, false)\n'
            'cl:add(Temporal.timepos_t(%d), 7, false, false)\n'
            'cl:add(Temporal.timepos_t(%d), 7, false, false)\n'
            'p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, %d), false)'
            ':set_automation_state(ARDOUR.AutoState.Play)\n'
            % (lua_index("lv2", "pitch"), int(mid * RATE) - 2400, int(mid * RATE), int(total * RATE), 9 + INDEX["pitch"]))
    files, ex = export(d, "controls", before=auto, tag="automation")
    if files:
        y = region_window(read_wav(files[0]), len(x))[:, 0]
        half = len(x) // 2
        frames = np.arange(len(f0_track(x))) * 480 + 960
        first = shift_semitones(x, y, frames < half - 24000)
        second = shift_semitones(x, y, frames > half + 24000)
        report("3", "automation of Pitch in an export", abs(first) < 0.15 and abs(second - 7) < 0.15,
               "first half %+.2f st (automated 0), second half %+.2f st (automated +7)" % (first, second))
    else:
        report("3", "automation of Pitch in an export", False, "no export")
    report("3", "a value set in the plug-in's editor reaches Ardour's control", None,
           "not checked: it needs a click in the plug-in's editor inside Ardour's GUI (the LV2 UI writes every parameter "
           "it changes to the host's control port)")

    out = jalv_console(["controls", "set pitch 5", "set mode 2", "set live 0", "controls"])
    after = parse_jalv_controls(out, last=True)
    holds = after.get("pitch") == 5 and after.get("mode") == 2 and after.get("live") == 0 and "no control named" not in out
    report("3", "jalv console sets controls by symbol", holds,
           "after set: pitch %s, mode %s, live %s%s" % (after.get("pitch"), after.get("mode"), after.get("live"),
                                                         "; 'no control named' answered" if "no control named" in out else ""))


def jalv_console(commands, extra=None):
    jack = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "512"], env=env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        script = "\n".join(commands) + "\n"
        p = subprocess.run(["jalv", "-n", "paxcheck"] + (extra or []) + [LV2_URI], input=script, env=env(),
                           capture_output=True, text=True, timeout=60)
        text = p.stdout + p.stderr
    except subprocess.TimeoutExpired as e:
        text = (e.stdout or "") + "\nTIMEOUT"
    finally:
        jack.terminate()
        jack.wait()
    with open(os.path.join(OUT, "jalv-%d.log" % len(os.listdir(OUT))), "w") as f:
        f.write(text)
    return text


def parse_jalv_controls(text, last=False):
    blocks, current = [], {}
    for line in text.splitlines():
        m = re.search(r"(\w+) = (-?[\d.]+)$", line)
        if m:
            if m.group(1) == "mode" and current:
                blocks.append(current)
                current = {}
            current[m.group(1)] = float(m.group(2))
    if current:
        blocks.append(current)
    return blocks[-1] if blocks and last else (blocks[0] if blocks else {})


def check_metadata():
    print("\n4. The LV2's description", flush=True)
    bundle = os.path.join(HOME, ".lv2", "Brovik Pax Free.lv2")
    ttls = sorted(f for f in os.listdir(bundle) if f.endswith(".ttl"))
    p = subprocess.run(["lv2_validate"] + ttls, cwd=bundle, capture_output=True, text=True)
    text = p.stdout + p.stderr
    m = re.search(r"Found (\d+) errors", text)
    errors = int(m.group(1)) if m else -1
    report("4", "lv2_validate", errors == 0, "%d errors (%s)" % (errors, ", ".join(ttls)))
    dsp = open(os.path.join(bundle, "dsp.ttl")).read()
    report("4", "class, maintainer, description", "lv2:PitchPlugin" in dsp and "mailto:" in dsp and
           "Pitch and formant shifter" in dsp, "lv2:PitchPlugin, mailto: e-mail, a description: %s"
           % all(s in dsp for s in ("lv2:PitchPlugin", "mailto:", "Pitch and formant shifter")))

    # What Ardour's generic UI draws from: its descriptors of the LV2's controls.
    lua = ('local s = create_session("%s", "meta", %d)\nlocal p = %s\n'
           'local t = Session:new_audio_track(1, 2, nil, 1, "v", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()\n'
           't:add_processor_by_index(p, 0, nil, true)\n' % (os.path.join(SESSIONS, "meta"), RATE, lua_plugin("lv2")))
    for pid, _, _, _ in PARAMS:
        lua += ('do local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (p, %d)\n'
                'local n, names = 0, {}\nfor k, v in pairs(ARDOUR.LuaAPI.desc_scale_points(pd)) do n = n + 1; names[#names + 1] = k .. "=" .. v end\n'
                'table.sort(names)\n'
                'print("RESULT %s " .. tostring(pd.enumeration) .. "|" .. tostring(pd.toggled) .. "|" .. tostring(pd.integer_step) .. "|" .. n .. "|" .. table.concat(names, ",")) end\n'
                % (lua_index("lv2", pid), pid))
    values, _ = ardour(lua, "meta")
    menus = {"mode": ["MIDI=3.0", "QUANTIZE=1.0", "ROBOT=2.0", "TRANSPOSE=0.0"], "key": 12, "scale": 8, "robotNote": 61}
    problems = []
    for pid, want in menus.items():
        f = values.get(pid, "||||").split("|")
        if f[0] != "true":
            problems.append("%s not a menu" % pid)
        if isinstance(want, list) and f[4].split(",") != want:
            problems.append("%s items %s" % (pid, f[4]))
        if isinstance(want, int) and int(f[3] or 0) != want:
            problems.append("%s has %s items" % (pid, f[3]))
    for pid in ("link", "double", "live"):
        if values.get(pid, "|").split("|")[1] != "true":
            problems.append("%s not a switch" % pid)
    key = values.get("key", "||||").split("|")[4]
    report("4", "Ardour: named menus for MODE/KEY/SCALE/ROBOT NOTE, switches for LINK/DOUBLE/LIVE", not problems,
           "; ".join(problems) if problems else "MODE %s; KEY %s; SCALE 8 items; ROBOT NOTE 61 items (C1 ... C6)"
           % (values.get("mode", "").split("|")[4], key))

    info = subprocess.run(["lv2info", LV2_URI], env=env(), capture_output=True, text=True).stdout
    units = {u: ("units#" + u) in dsp for u in ("semitone12TET", "cent", "pc", "db", "midiNote")}
    report("4", "units", all(units.values()), ", ".join("%s %s" % (u, "yes" if ok else "missing") for u, ok in units.items()))
    ports = re.findall(r'lv2:symbol "robotNote" ;(.*?)\]', dsp, re.S)
    report("4", "Robot Note is an integer", bool(ports) and "lv2:integer" in ports[0], "lv2:integer on the robotNote port: %s"
           % (bool(ports) and "lv2:integer" in ports[0]))
    del info
    shot = jalv_generic_ui_screenshot()
    report("4", "jalv's generic UI", shot is not None,
           "screenshot %s (look: menus for Mode, Key, Scale, Robot Note; check boxes for Link Formant, Double, Live)" % shot)


def jalv_generic_ui_screenshot():
    path = os.path.join(OUT, "jalv-generic-ui.png")
    script = ("jackd --no-realtime -d dummy -r %d -p 512 >/dev/null 2>&1 & J=$!; sleep 2; "
              "jalv.gtk3 -g -n paxcheckui %s > '%s' 2>&1 & P=$!; sleep 6; import -window root '%s'; "
              "kill $P; kill $J; wait" % (RATE, LV2_URI, os.path.join(OUT, "jalv-gtk3.log"), path))
    try:
        subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", script], env=env(), timeout=90,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None
    return path if os.path.exists(path) else None


def check_presets():
    print("\n5. Presets hosts list", flush=True)
    names = sorted(f[:-10] for f in os.listdir(os.path.join(HOME, ".vst3", "presets", "Brovik", "Brovik Pax Free")))
    lua = ('local s = create_session("%s", "presets", %d)\n' % (os.path.join(SESSIONS, "presets"), RATE))
    for kind in ("lv2", "vst3"):
        lua += ('do local t = Session:new_audio_track(1, 2, nil, 1, "%s", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()\n'
                'local p = %s\nt:add_processor_by_index(p, 0, nil, true)\nlocal plug = p:to_insert():plugin(0)\n'
                % (kind, lua_plugin(kind)))
        if kind == "lv2":
            lua += ('local n, first = 0, ""\nfor r in plug:get_info():get_presets(false):iter() do n = n + 1; if n <= 3 then first = first .. r.label .. "; " end end\n'
                    'print("RESULT lv2_count " .. n)\nprint("RESULT lv2_first " .. first)\n')
            target = "PITCH - Octave Up"
        else:
            lua += "local n = 0\n"
            for nm in names:
                lua += 'if plug:preset_by_label("%s") then n = n + 1 end\n' % nm
            lua += 'print("RESULT vst3_count " .. n)\n'
            target = "ROBOT - Robot C3"
        # LIVE off first, and time for the engine's cycles to hand it to the plug-in.
        lua += ('ARDOUR.LuaAPI.set_processor_param(p, %d, %r)\nARDOUR.LuaAPI.usleep(500000)\n'
                % (lua_index(kind, "live"), lua_value(kind, "live", 0)) +
                'print("RESULT %s_loaded " .. tostring(plug:load_preset(plug:preset_by_label("%s"))))\n' % (kind, target) +
                'ARDOUR.LuaAPI.usleep(1000000)\n' +
                lua_read_all(kind).replace("RESULT ", "RESULT %s_" % kind) + "end\n")
    values, text = ardour(lua, "presets")
    n = int(values.get("lv2_count", 0))
    report("5", "Ardour lists the LV2's presets", n == 48, "%d presets, first: %s" % (n, values.get("lv2_first", "")))
    n = int(values.get("vst3_count", 0))
    report("5", "Ardour lists the VST3 preset files", n == 48 and len(names) == 48, "%d of %d files (%s ... %s)"
           % (n, len(names), names[0] if names else "", names[-1] if names else ""))
    wants = {"lv2": {"pitch": 12, "formant": 1, "mode": 0, "mix": 100, "live": 0},
             "vst3": {"mode": 2, "robotNote": 48, "glide": 0, "pitch": 0, "live": 0}}
    for kind, want in wants.items():
        got = {}
        for k in want:
            v = float(values.get("%s_%s" % (kind, k), "nan"))
            _, lo, hi, _ = PARAMS[INDEX[k]]
            got[k] = v if kind == "lv2" else lo + v * (hi - lo)
        holds = values.get("%s_loaded" % kind) == "true" and all(abs(got[k] - v) < 1e-3 for k, v in want.items())
        report("5", "loading %s in Ardour (%s)" % ("PITCH - Octave Up" if kind == "lv2" else "ROBOT - Robot C3", kind.upper()),
               holds, "values %s (LIVE set off before: left alone)" % ", ".join("%s %g" % (k, round(v, 3)) for k, v in got.items()))
    if "TIMEOUT" in text:
        report("5", "Ardour loading a preset", False, "Ardour hung (see %s)" % os.path.join(SESSIONS, "presets.log"))
    out = jalv_console(["presets", "preset %s/presets/hard-tune-a-minor" % LV2_URI, "controls"])
    listed = len(set(re.findall(r"%s/presets/[\w-]+ \(" % re.escape(LV2_URI), out)))
    after = parse_jalv_controls(out, last=True)
    report("5", "jalv lists and loads the presets", listed == 48 and after.get("mode") == 1 and after.get("key") == 9 and
           after.get("scale") == 2, "%d listed; after 'TUNE - Hard Tune A Minor': mode %s, key %s, scale %s"
           % (listed, after.get("mode"), after.get("key"), after.get("scale")))


def main():
    voice = sys.argv[1] if len(sys.argv) > 1 else ""
    if not os.path.exists(voice):
        sys.exit("usage: host-check.py VOICE.wav (48 kHz mono)")
    prepare_home()
    print("Brovik Pax Free in Ardour %s and jalv; voice %s; everything in %s" %
          (subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ardour"], capture_output=True, text=True).stdout,
           os.path.basename(voice), OUT), flush=True)
    nulls = check_mono_tracks(voice)
    check_exports(nulls)
    check_lv2_controls(voice)
    check_metadata()
    check_presets()
    print("\nAll runs", flush=True)
    runs = len([f for f in os.listdir(SESSIONS) if f.endswith(".log")])
    report("all", "every Ardour run ended cleanly", not crashed_runs, "%d runs%s" % (
        runs, ("; ended by a signal (made again): " + ", ".join(crashed_runs)) if crashed_runs else ""))
    failed = [r for r in results if r[2] is False]
    unchecked = [r for r in results if r[2] is None]
    print("\n%d checks: %d hold, %d fail, %d not made here"
          % (len(results), len(results) - len(failed) - len(unchecked), len(failed), len(unchecked)))
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump([{"fault": r[0], "check": r[1], "holds": r[2], "figures": r[3]} for r in results], f, indent=1)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
