// pax-race: Brovik Pax against Rubber Band and SoundTouch on generated voices and on the
// recorded voices of the corpus, in one run.
//   pax-race [--vst3 BUNDLE] [--editor editor.json] [--json results.json] [--runs N]
//            [--rates 48000,44100] [--quick] [--commit TEXT] [--only NAME,NAME] [--dump-octave]
//            [--recorded-only | --no-recorded] [--voices PREFIX,...] [--cases ID,...]
//            [--voices-folder DIR] [--errors FILE] [--threads N]
// --dump-octave lists every octave-error frame (clip, time, expected and read pitch) and
// whether the ideal resynthesis misreads there too. The recorded section runs on the corpus
// scripts/fetch-voices.sh made (--voices-folder, else where that script puts it); --voices
// keeps the voices whose names start with one of the prefixes, --cases the named cases
// ("+5", "-12", "+12", "+3.5", "tune C major", "robot", "formant +5", "formant -5",
// "Octave Up", "Octave Down"); every error frame is listed in --errors (tab-separated).
#include "HostedPax.h"
#include "RecordedReport.h"
#include "Report.h"

#include "RecordedVoices.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace
{
// What the command line can set, with the values used when an option is absent. Both sections run
// unless one is switched off.
struct Options
{
    std::string vst3, editor, json = "out/race/results.json", commit = "unknown";
    std::vector<double> rates{ 48000.0, 44100.0 };
    std::vector<std::string> only; // contestant names to keep (exact), empty = all
    int runs = 3;
    bool dumpOctave = false;
    bool generated = true, recorded = true;
    std::vector<std::string> voices, cases;
    // parse() has no option for recordedJson and recordedDetail, so those two files go to these
    // paths on each run.
    std::string voicesFolder, errors = "out/race/recorded-errors.tsv", recordedJson = "out/race/recorded.json",
                              recordedDetail = "out/race/recorded.txt";
    int threads = 4;
};

// Empty pieces are dropped, so "a,,b" gives a and b. Spaces are kept, which matters for names that
// are matched exactly, such as "Brovik Pax,SoundTouch".
std::vector<std::string> splitList (const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream ss (s);
    for (std::string n; std::getline (ss, n, ',');)
        if (!n.empty())
            out.push_back (n);
    return out;
}

// Options are applied from left to right and a later one wins: "--quick --runs 5" makes five runs
// at 48 kHz, while "--runs 5 --quick" makes one. A bad command line ends the program with status
// 2, apart from the 1 that main() returns for a failed section.
Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves the loop's own index on, so that the value is not read as an option in the next
        // round. Each branch may call it only once.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "pax-race: %s needs a value\n", a.c_str());
                std::exit (2);
            }
            return argv[++i];
        };
        if (a == "--vst3")
            o.vst3 = value();
        else if (a == "--editor")
            o.editor = value();
        else if (a == "--json")
            o.json = value();
        else if (a == "--commit")
            o.commit = value();
        else if (a == "--runs")
            o.runs = std::max (1, std::atoi (value().c_str()));
        else if (a == "--quick")
        {
            o.runs = 1;
            o.rates = { 48000.0 };
        }
        else if (a == "--dump-octave")
            o.dumpOctave = true;
        else if (a == "--only")
            o.only = splitList (value());
        else if (a == "--recorded-only")
            o.generated = false;
        else if (a == "--no-recorded")
            o.recorded = false;
        else if (a == "--voices")
            o.voices = splitList (value());
        else if (a == "--cases")
            o.cases = splitList (value());
        else if (a == "--voices-folder")
            o.voicesFolder = value();
        else if (a == "--errors")
            o.errors = value();
        else if (a == "--threads")
            o.threads = std::max (1, std::atoi (value().c_str()));
        else if (a == "--rates")
        {
            // A given list replaces the default rates instead of adding to them.
            o.rates.clear();
            std::stringstream ss (value());
            for (std::string r; std::getline (ss, r, ',');)
                o.rates.push_back (std::atof (r.c_str()));
        }
        else
        {
            std::fprintf (stderr, "pax-race: unknown option %s\n", a.c_str());
            std::exit (2);
        }
    }
    return o;
}
// Counts, for every row of the case, the octave-error frames where the ideal misreads too,
// and lists the frames on request.
void markSharedWithIdeal (std::vector<race::Row>& rows, double rate, const std::string& caseId, bool dump)
{
    // Stays null when the ideal was left out by --only; the shared counts are then not touched and
    // the dump gives no verdict. The pointer aims into rows, so nothing may be added to rows while
    // it is in use.
    const race::Row* ideal = nullptr;
    for (const auto& r : rows)
        if (r.rate == rate && r.caseId == caseId && r.engine == race::kIdealName)
            ideal = &r;
    for (auto& r : rows)
    {
        if (r.rate != rate || r.caseId != caseId)
            continue;
        // The ideal's own row is passed over, since compared with itself it would share each of
        // its errors.
        if (ideal != nullptr && &r != ideal)
            r.octaveErrorsSharedWithIdeal = race::countSharedWithIdeal (r, *ideal);
        if (!dump)
            continue;
        // Gross frames can be off by other amounts too, so they are filtered to the octave errors.
        // The position is in samples: 96000 at 48 kHz prints as 2.000 s.
        for (const auto& f : r.grossFrames)
            if (race::isOctaveError (f.cents))
                std::fprintf (
                    stderr,
                    "octave error: %.0f Hz %-13s %-26s %-6s %7.3f s expected %7.1f Hz read %7.1f Hz (%+.0f c)%s\n",
                    rate, caseId.c_str(), r.engine.c_str(), f.clip.c_str(), f.at / rate, f.expected, f.found, f.cents,
                    ideal == nullptr                    ? ""
                    : &r == ideal                       ? ""
                    : race::sharedWithIdeal (f, *ideal) ? "  [ideal misreads here too]"
                                                        : "  [ideal reads right]");
    }
}

// Runs every rate, case and contestant over the generated voices, then times the renders, judges
// and reports. Only a JSON file that can't be written makes it return false; a missed goal or an
// unmeasured plug-in does not.
bool raceGenerated (const Options& opt)
{
    using namespace race;
    Results results;
    results.engineCommit = opt.commit;
    results.runs = opt.runs;

    // The same objects serve all rates and cases, which works because start() begins a fresh
    // stream each time.
    std::vector<std::unique_ptr<Shifter>> contestants;
    contestants.push_back (makePax());
    if (!opt.vst3.empty())
    {
        // A bundle that won't load costs only its own rows: the reason goes into the notes and the
        // others still race.
        std::string error;
        if (auto hosted = makeHostedPax (opt.vst3, error))
            contestants.push_back (std::move (hosted));
        else
            results.notes.push_back ("the VST3 was not measured: " + error);
    }
    else
    {
        results.notes.push_back ("the VST3 was not measured: no --vst3 bundle given");
    }
    contestants.push_back (makeRubberBand (false, false));
    contestants.push_back (makeRubberBand (false, true));
    contestants.push_back (makeRubberBand (true, false));
    contestants.push_back (makeRubberBand (true, true));
    contestants.push_back (makeSoundTouch());
    contestants.push_back (makeIdeal());

    const auto cases = raceCases();
    for (double rate : opt.rates)
    {
        std::fprintf (stderr, "pax-race: voices at %.0f Hz\n", rate);
        // Jobs refer back to their clip and case, so both are held here for as long as the jobs
        // are in use.
        const std::vector<Clip> clips{ maleVoice (rate), femaleVoice (rate) };
        // The tracker's baseline is measured once per rate, on the jobs of the first case.
        bool baselineDone = false;
        // Delays measured in the transpose cases, by contestant name, for the flat-target cases to
        // borrow. It is new for each rate, so that a delay found at one rate does not align
        // another. The transposes must come earlier in raceCases() for their delays to be here in
        // time.
        std::map<std::string, std::vector<double>> shiftDelays;
        for (const auto& c : cases)
        {
            std::vector<Job> jobs;
            for (const auto& clip : clips)
                jobs.push_back (makeJob (c, clip));
            if (!baselineDone)
            {
                results.rows.push_back (trackerBaseline (jobs));
                baselineDone = true;
            }
            for (auto& s : contestants)
            {
                if (!s->can (c))
                    continue;
                // An exact match on name(), which applies to the ideal as well: a list without it
                // also removes the comparison with the ideal.
                if (!opt.only.empty() && std::find (opt.only.begin(), opt.only.end(), s->name()) == opt.only.end())
                    continue;
                std::fprintf (stderr, "pax-race: %-13s %s\n", c.id.c_str(), s->name().c_str());
                // Not-a-number means that no alignment is imposed. It stays so for the cases with
                // a moving target, and for a contestant that has no transpose delay yet.
                double alignAt = std::numeric_limits<double>::quiet_NaN();
                // On a flat target, output shifted in time still matches the expected pitch, so
                // the contour says little about the delay. The delay is taken from the transposes
                // instead: 1000, 1010 and 1050 would give 1010.
                const bool flatTarget = c.kind == Kind::tune || c.kind == Kind::robot || c.kind == Kind::midi;
                if (flatTarget && !shiftDelays[s->name()].empty())
                    alignAt = median (shiftDelays[s->name()]);
                const bool ideal = s->name() == kIdealName;
                // The ideal is stored synthesis and its speed is not a result, so one run is
                // enough.
                results.rows.push_back (runContestant (*s, jobs, ideal ? 1 : opt.runs, alignAt));
                // Reads the row that was just appended, so it must directly follow the push.
                if (c.kind == Kind::transpose)
                    shiftDelays[s->name()].push_back (results.rows.back().pitchDelay);
            }
            // Has to wait until all contestants have run this case, because the ideal is last in
            // the list and the others are compared with its row.
            markSharedWithIdeal (results.rows, rate, c.id, opt.dumpOctave);
        }
    }

    // The render worker's figure: 30 s of the two voices back to back at 48 kHz.
    {
        auto clip = maleVoice (48000.0).samples;
        const auto female = femaleVoice (48000.0).samples;
        clip.insert (clip.end(), female.begin(), female.end());
        // Cuts the joined voices, or fills them up with silence, to exactly 1440000 samples, so
        // the timings refer to one fixed length.
        clip.resize ((size_t) (30.0 * 48000.0), 0.0f);
        pax::Params transpose;
        transpose.pitch = 5.0f;
        pax::Params formant;
        formant.formant = 5.0f;
        // At least three runs are timed here even under --quick, which sets runs to 1.
        results.renders.push_back (timeRender (clip, 48000.0, transpose, "TRANSPOSE +5", std::max (opt.runs, 3)));
        results.renders.push_back (timeRender (clip, 48000.0, formant, "FORMANT +5", std::max (opt.runs, 3)));
    }

    // The paint figure is not measured in this program; it is read from the file of an earlier
    // editor run, and without one the note says why it is absent.
    if (!opt.editor.empty())
        results.editor = readEditorPaint (opt.editor);
    else
        results.editor.note = "no --editor result given";

    // These notes are fixed text. The tolerances, windows and block size they quote do not follow
    // the code, so a change to a measure or to kBlock has to be repeated here.
    results.notes.push_back (
        "pitch: aubio yinfast, tolerance 0.07, hop 256, window of four periods of the lowest expected pitch "
        "(1024..8192); frames within 30 ms plus half a window of a breath edge or of a jump of the "
        "expected pitch are not scored; misses count against the 25-cent share; each output is lined "
        "up by the delay (within 40 ms of the envelope-measured one) that fits the expected pitch "
        "contour best (column lat f0), so timing does not count as pitch error; QUANTIZE, ROBOT and "
        "MIDI (flat targets) are scored at the median of the contestant's delays in the plain shifts; "
        "oct = frames within 150 cents of a whole number of octaves off, oct id = those of them where "
        "the ideal resynthesis of the same case reads more than 150 cents off (or nothing) on the same "
        "clip within a quarter window, i.e. where the voice itself misleads the tracker");
    results.notes.push_back (
        "latency: lat rep = the contestant's own figure (Rubber Band getStartDelay after its "
        "preferred start pad, SoundTouch SETTING_INITIAL_LATENCY, Brovik Pax latency), lat env = "
        "delay of the delivered output stream by cross-correlating amplitude envelopes; pull-model "
        "peers deliver output as it becomes ready, so a real-time host adds buffering on top");
    results.notes.push_back (
        "envelopes: 2048-sample Hann frames every 1024 samples, cepstral lifter at half the shorter "
        "of the input and expected output periods (8 bins .. 2.5 ms), distance = RMS dB difference "
        "after removing the level offset, 1.3 x f0 .. 5 kHz, median over voiced frames, aligned as "
        "for pitch; env st = best log-frequency shift, over 300 Hz .. 4 kHz, of the mean "
        "harmonic-peak envelope of the output against that of the input (4096-sample frames, "
        "harmonic levels interpolated in log frequency); the ideal rows are the voice synthesised "
        "again as a perfect shifter would return it (in QUANTIZE, ROBOT and MIDI: the same phrase "
        "sung at the expected pitch contour), i.e. the measures' own floor and bias");
    results.notes.push_back (
        "peers in QUANTIZE, ROBOT and MIDI are driven per 512-sample block with the exact expected "
        "ratio taken from the known input contour (an oracle Brovik Pax does not get)");

    // Judging needs the finished results, so it comes after the rows, the renders and the editor's
    // figure.
    const auto goals = judge (results);
    printTable (results, goals);
    // The table is already printed by now, so a failed write loses the JSON but not the figures on
    // screen.
    if (!writeJson (results, goals, opt.json))
    {
        std::fprintf (stderr, "pax-race: couldn't write %s\n", opt.json.c_str());
        return false;
    }
    std::printf ("\nJSON: %s\n", opt.json.c_str());
    return true;
}

// The recorded voices: Brovik Pax (the engine) and the peers over every voice and case.
bool raceRecorded (const Options& opt)
{
    using namespace race;
    // If the corpus is absent, the reason is kept in skipped and the rate loop ends at once, but
    // the report and files are still written. Voices that are not there therefore do not fail the
    // program.
    RecordedResults results;
    std::string why;
    results.folder = opt.voicesFolder.empty() ? paxtest::corpusFolder (&why) : opt.voicesFolder;
    if (results.folder.empty())
        results.skipped = why;
    // Factories instead of objects, because a shifter holds the state of one stream and can't be
    // shared between threads. The names repeat what name() returns, so --only takes the same
    // spelling in both sections.
    std::vector<ContestantMaker> contestants{
        { "Brovik Pax", [] { return makePax(); } },
        { "Rubber Band R2", [] { return makeRubberBand (false, false); } },
        { "Rubber Band R2 formant", [] { return makeRubberBand (false, true); } },
        { "Rubber Band R3", [] { return makeRubberBand (true, false); } },
        { "Rubber Band R3 formant", [] { return makeRubberBand (true, true); } },
        { "SoundTouch", [] { return makeSoundTouch(); } },
        { kContourIdealName, [] { return makeContourIdeal(); } },
    };
    RecordedOptions ro;
    ro.cases = opt.cases;
    ro.engines = opt.only;
    ro.threads = opt.threads;
    for (double rate : opt.rates)
    {
        // One failure stops the remaining rates too; rates already finished stay in the results.
        if (!results.skipped.empty())
            break;
        std::string error;
        auto voices = loadRecordedVoices (results.folder, rate, opt.voices, error);
        if (voices.empty())
        {
            results.skipped = error;
            break;
        }
        std::fprintf (stderr, "pax-race: %zu recorded voices at %.0f Hz\n", voices.size(), rate);
        runRecorded (voices, contestants, ro, results.rows, results.errors);
        // The audio and contours are emptied only after the runs that need them. From here on the
        // voices in the results carry just their other fields, so judging and reporting must not
        // expect samples.
        for (auto& v : voices)
        {
            v.clip.samples.clear();
            v.clip.f0.clear();
            v.referenceSamples.clear();
        }
        // Pushed together with the voices, so that entry i of both lists belongs to the same rate.
        results.rates.push_back (rate);
        results.voices.push_back (std::move (voices));
    }
    const auto goals = judgeRecorded (results);
    printRecorded (results, goals, opt.recordedDetail);
    // If the JSON fails, the error frames are not attempted, so the message names both paths.
    if (!writeRecordedJson (results, goals, opt.recordedJson) || !writeErrorFrames (results, opt.errors))
    {
        std::fprintf (stderr, "pax-race: couldn't write %s or %s\n", opt.recordedJson.c_str(), opt.errors.c_str());
        return false;
    }
    std::printf ("JSON: %s\nerror frames: %s (%zu)\n", opt.recordedJson.c_str(), opt.errors.c_str(),
                 results.errors.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace race;
    // Parsed before JUCE starts, because a bad option leaves through std::exit.
    const Options opt = parse (argc, argv);
    // Keeps JUCE's message system alive until main() returns, so it spans both sections, including
    // any hosted plug-in.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // A failure here ends the program before the recorded voices are run. With both sections
    // switched off nothing runs and the status is 0.
    if (opt.generated && !raceGenerated (opt))
        return 1;
    if (opt.recorded && !raceRecorded (opt))
        return 1;
    return 0;
}
