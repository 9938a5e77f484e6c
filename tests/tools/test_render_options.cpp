// pax-render's command line: usage, help, parameter values by number and by text, presets.
#include "RenderTest.h"

namespace
{
using paxtest::runRender;

// Runs pax-render as its own process and judges it from outside: by exit status, by what it
// prints, and by the bytes of the files it writes. The fixture adds nothing to its base, which
// supplies the input file, the folder and the paths used here. Refusals are checked by status 2
// and their message; accepted settings are checked by rendering twice and comparing whole files.
// Ranges, steps, defaults and one preset's index are written out as expected text, so a change to
// a parameter or to the preset order has to be made here too.
class RenderOptions : public paxtest::RenderTest
{
};

TEST_F (RenderOptions, BadCommandLinesFailWithStatus2AShortUsageAndNoOutput)
{
    const auto out = path ("out.wav");
    // Each row is refused for its own reason: a value out of range (pitch=13 is one past the top
    // of 12), an unknown name, an option whose value is missing at the end of the line, or too few
    // or too many files.
    const juce::StringArray cases[] = {
        { in(), out, "--set", "pitch=13" },
        { in(), out, "--set", "pitch=abc" },
        { in(), out, "--set", "pitch=" },
        { in(), out, "--set", "bogus=1" },
        { in(), out, "--set", "scale=LYDIAN" },
        { in(), out, "--set", "mode=7" },
        { in(), out, "--set", "nonsense" },
        { in(), out, "--block", "0" },
        { in(), out, "--channels", "3" },
        { in(), out, "--bpm", "1000" },
        { in(), out, "--frobnicate" },
        { in(), out, "--set" },
        { in() },
        { in(), out, path ("third.wav") },
        { in(), "--out-dir" },
        { in(), out, "--preset", "no such preset" },
        { in(), out, "--preset", "999" },
        { "--quiet=yes", in(), out },
        { dir.getFullPathName(), out }, // a folder needs --out-dir
        { in(), out, "-j" },
    };
    for (const auto& args : cases)
    {
        const auto r = runRender (args);
        const auto what = args.joinIntoString (" ");
        EXPECT_EQ (r.exitCode, 2) << what << "\n" << r.err;
        // The cases share one output path and nothing here deletes it between them, so the first
        // case that writes a file fails this check for the later ones as well.
        EXPECT_FALSE (juce::File (out).exists()) << what;
        EXPECT_TRUE (r.err.contains ("--help")) << what << "\n" << r.err;
        // Trimmed first, so that blank lines at either end don't count towards the five.
        EXPECT_LE (juce::StringArray::fromLines (r.err.trim()).size(), 5) << what << "\n" << r.err;
    }
}

TEST_F (RenderOptions, HelpListsEveryOptionWithExamplesAndVersionSaysWhichOne)
{
    for (const char* flag : { "--help", "-h" })
    {
        const auto r = runRender ({ flag });
        EXPECT_EQ (r.exitCode, 0);
        // The last entries are no options but headings and phrases the help has to hold, among
        // them a default and a range.
        for (const char* option : { "--set",          "--preset",      "--midi",         "--bpm",       "--channels",
                                    "--keep-latency", "--block",       "--strict",       "--out-dir",   "--jobs",
                                    "--quiet",        "--list-params", "--list-presets", "--melody",    "--melody-csv",
                                    "--detect-key",   "--version",     "Examples:",      "Exit status", "default 512",
                                    "1 to 65536" })
            EXPECT_TRUE (r.out.contains (option)) << option;
        for (const auto& line : juce::StringArray::fromLines (r.out))
            EXPECT_LE (line.length(), 80) << line;
    }
    const auto v = runRender ({ "--version" });
    EXPECT_EQ (v.exitCode, 0);
    // PAX_VERSION is joined to the text before it by the compiler, so it has to be a string
    // literal. Text may follow the version.
    EXPECT_TRUE (v.out.startsWith ("pax-render " PAX_VERSION)) << v.out;
}

// The same render given by a text the plug-in shows and by the number it stands for.
TEST_F (RenderOptions, SetTakesTheTextsThePluginShowsAsTheirValues)
{
    struct Case
    {
        // Both hold bare name=value settings; the lambda below puts --set before each one.
        juce::StringArray asText, asNumber;
    };
    // The pairs fix the scale between text and number: 90ms of glide is 30, at 3 ms a step, while
    // 20 ms of retune is 10, at 2 ms a step. DARK counts downwards from FLAT, so DARK 30 is -30.
    // Case and the space before a unit vary on purpose between rows.
    const Case cases[] = {
        { { "mode=ROBOT", "robotNote=C4" }, { "mode=2", "robotNote=60" } },
        { { "mode=robot", "robotNote=Db4" }, { "mode=2", "robotNote=61" } },
        { { "mode=ROBOT", "glide=90ms" }, { "mode=2", "glide=30" } },
        { { "mode=QUANTIZE", "retune=HARD", "key=a", "scale=minor" }, { "mode=1", "retune=0", "key=9", "scale=2" } },
        { { "mode=QUANTIZE", "retune=20 ms" }, { "mode=1", "retune=10" } },
        { { "output=-3dB", "tone=FLAT" }, { "output=-3", "tone=0" } },
        { { "tone=DARK 30", "pitch=+3 st", "fine=-20ct" }, { "tone=-30", "pitch=3", "fine=-20" } },
        { { "mix=50%", "double=on", "width=40%" }, { "mix=50", "double=1", "width=40" } },
    };
    auto render = [&] (const juce::StringArray& settings, const char* name)
    {
        juce::StringArray args{ in(), path (name), "--quiet" };
        for (const auto& s : settings)
            args.addArray ({ "--set", s });
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.err;
        return paxtest::bytesOf (dir.getChildFile (name));
    };
    // Whole files are compared, headers included, so this holds only while two renders with the
    // same settings give identical bytes.
    for (const auto& c : cases)
        EXPECT_EQ (render (c.asText, "text.wav"), render (c.asNumber, "number.wav")) << c.asText.joinIntoString (" ");
    // The comparison sees a difference where there is one.
    EXPECT_NE (render ({ "tone=DARK 30" }, "a.wav"), render ({ "tone=DARK 29" }, "b.wav"));
}

TEST_F (RenderOptions, AValueTheParameterCannotHoldIsRefusedNamingWhatItCanHold)
{
    struct Case
    {
        const char* setting;
        // Pieces of the message, each of which has to appear somewhere in the error output.
        std::vector<const char*> said;
    };
    // A value between two steps has to name both neighbours: glide moves by 3 ms, so 46ms lies
    // between 45 ms (15) and 48 ms (16). For pitch the message also offers an exact way, as 3
    // semitones less 40 cents make 2.6. A value outside the range gets the range instead, in the
    // units it was given in.
    const Case cases[] = {
        { "pitch=2.6", { "pitch cannot hold 2.6", "+2 st", "+3 st", "fine", "--set pitch=3 --set fine=-40" } },
        { "pitch=+2.6 st", { "pitch cannot hold", "--set pitch=3 --set fine=-40" } },
        { "formant=0.25", { "formant cannot hold", "+0.2 st", "+0.3 st" } },
        { "glide=46ms", { "glide cannot hold", "45 ms", "48 ms" } },
        { "output=-3.2dB", { "-3.5 dB", "-3.0 dB" } },
        { "glide=400ms", { "glide cannot be 400ms", "OFF to 300 ms" } },
        { "tone=DARK 150", { "DARK 100 to THIN 100" } },
        { "pitch=20", { "-12 to 12", "-12 st to +12 st" } },
        { "robotNote=B9", { "C1 to C6" } },
        { "tone=warm", { "not a value of tone" } },
        { "link=2", { "on or off" } },
    };
    for (const auto& c : cases)
    {
        const auto r = runRender ({ in(), path ("out.wav"), "--set", c.setting });
        EXPECT_EQ (r.exitCode, 2) << c.setting;
        for (const char* text : c.said)
            EXPECT_TRUE (r.err.contains (text)) << c.setting << " should say " << text << "\n" << r.err;
    }
}

TEST_F (RenderOptions, ListParamsGivesRangeAndDefaultInTheUnitsSetTakesWithTheTexts)
{
    const auto r = runRender ({ "--list-params" });
    ASSERT_EQ (r.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (r.out.trim());
    ASSERT_EQ (lines.size(), 18); // a heading and the seventeen parameters
    // The space after each id makes the match cover the whole name, not just the start of a longer
    // one. The default appears as the number --set takes, with its text in brackets: 15 (45 ms).
    const std::pair<const char*, std::vector<const char*>> expected[] = {
        { "pitch ", { "-12 to 12, step 1", "0 (0 st)", "-12 st to +12 st" } },
        { "formant ", { "-12 to 12, step 0.1", "0 (0 st)" } },
        { "glide ", { "0 to 100, step 1", "15 (45 ms)", "OFF to 300 ms" } },
        { "retune ", { "0 (HARD)", "HARD to 200 ms" } },
        { "robotNote ", { "24 to 84", "48 (C3)", "C1 to C6" } },
        { "tone ", { "-100 to 100", "0 (FLAT)", "DARK 100 to THIN 100" } },
        { "output ", { "-24 to 12, step 0.5", "0 (0.0 dB)" } },
        { "mode ", { "0 to 3", "0 (TRANSPOSE)", "TRANSPOSE | QUANTIZE | ROBOT | MIDI" } },
        { "live ", { "0 or 1", "1 (On)" } },
    };
    for (const auto& [id, texts] : expected)
    {
        int found = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith (id))
                found = i;
        // Stops the test before -1 is used as an index below.
        ASSERT_GE (found, 0) << id;
        for (const char* t : texts)
            EXPECT_TRUE (lines[found].contains (t)) << lines[found] << " should hold " << t;
    }
}

TEST_F (RenderOptions, PresetsAreFoundByNameInAnyCaseAndByTheirListedIndex)
{
    const auto list = runRender ({ "--list-presets" });
    ASSERT_EQ (list.exitCode, 0);
    // Ties index 6 to this name, which the last entry of the loop below relies on.
    ASSERT_TRUE (list.out.contains ("6\tPITCH\tOctave Up")) << list.out;
    juce::MemoryBlock first;
    for (const char* name : { "Octave Up", "octave up", "OCTAVE UP", "6" })
    {
        const auto r = runRender ({ in(), path ("out.wav"), "--quiet", "--preset", name });
        ASSERT_EQ (r.exitCode, 0) << name << "\n" << r.err;
        const auto bytes = paxtest::bytesOf (dir.getChildFile ("out.wav"));
        // The first spelling's render becomes the reference for the other three.
        if (first.isEmpty())
            first = bytes;
        EXPECT_EQ (bytes, first) << name;
    }
    // Another preset has to sound different; if --preset were ignored, the renders above would
    // match all the same.
    const auto other = runRender ({ in(), path ("other.wav"), "--quiet", "--preset", "5" });
    ASSERT_EQ (other.exitCode, 0);
    EXPECT_NE (paxtest::bytesOf (dir.getChildFile ("other.wav")), first);
}
} // namespace
