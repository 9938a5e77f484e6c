// pax-render's melody commands: the notes sung in a file as MIDI and as text, and its key,
// without rendering it; their failures, and their outputs written as the renders' are.
#include "RenderTest.h"

#include "Signals.h"

#include <cmath>
#include <sys/stat.h>

namespace
{
using paxtest::runRender;

class RenderMelody : public paxtest::RenderTest
{
};

// A tune in A minor (A C E D C B A, breath, E F E D C B A), 44.1 kHz mono, written to `file`.
void writeMinorTune (const juce::File& file)
{
    std::vector<paxtest::VoiceSegment> contour{ paxtest::VoiceSegment::gap (0.2) };
    const std::pair<int, double> notes[] = { { 57, 0.6 }, { 60, 0.4 }, { 64, 0.6 }, { 62, 0.4 }, { 60, 0.4 },
                                             { 59, 0.4 }, { 57, 0.8 }, { 0, 0.3 },  { 64, 0.4 }, { 65, 0.4 },
                                             { 64, 0.4 }, { 62, 0.4 }, { 60, 0.4 }, { 59, 0.3 }, { 57, 1.0 } };
    for (const auto& [n, s] : notes)
        contour.push_back (n == 0 ? paxtest::VoiceSegment::gap (s)
                                  : paxtest::VoiceSegment::vibrato (440.0 * std::exp2 ((n - 69) / 12.0), s, 5.5, 20));
    contour.push_back (paxtest::VoiceSegment::gap (0.2));
    const auto voice = paxtest::makeVoice (contour, 44100.0);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    audio.copyFrom (0, 0, voice.samples.data(), audio.getNumSamples());
    paxtest::writeWav (file, audio, 44100.0);
}

TEST_F (RenderMelody, MelodyAsMidiAndCsvAndItsKey)
{
    const auto tune = dir.getChildFile ("tune.wav"), mid = dir.getChildFile ("tune.mid"),
               csv = dir.getChildFile ("tune.csv");
    writeMinorTune (tune);
    const auto r = runRender ({ tune.getFullPathName(), "--melody", mid.getFullPathName(), "--melody-csv",
                                csv.getFullPathName(), "--detect-key", "--bpm", "90", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.out.startsWith ("A\tMINOR\t")) << r.out;

    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString().trimEnd());
    ASSERT_EQ (lines[0], "start,end,note,cents,velocity");
    std::vector<int> keys;
    std::vector<double> starts;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto f = juce::StringArray::fromTokens (lines[i], ",", {});
        ASSERT_EQ (f.size(), 5) << lines[i];
        starts.push_back (f[0].getDoubleValue());
        keys.push_back (f[2].getIntValue());
        EXPECT_LT (f[0].getDoubleValue(), f[1].getDoubleValue());
        EXPECT_LE (std::abs (f[3].getDoubleValue()), 50.0);
        EXPECT_GE (f[4].getIntValue(), 1);
        EXPECT_LE (f[4].getIntValue(), 127);
    }
    const std::vector<int> sung{ 57, 60, 64, 62, 60, 59, 57, 64, 65, 64, 62, 60, 59, 57 };
    EXPECT_EQ (keys, sung);
    ASSERT_FALSE (starts.empty());
    EXPECT_NEAR (starts[0], 0.2, 0.05);

    // The MIDI file holds the same notes at 90 bpm from the file's start.
    juce::FileInputStream in (mid);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in));
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
    std::vector<int> midiKeys;
    std::vector<double> ticks;
    for (const auto* e : *file.getTrack (0))
        if (e->message.isNoteOn())
        {
            midiKeys.push_back (e->message.getNoteNumber());
            ticks.push_back (e->message.getTimeStamp());
        }
    EXPECT_EQ (midiKeys, sung);
    ASSERT_EQ (ticks.size(), starts.size());
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR (ticks[i], starts[i] * 1.5 * 480.0, 1.0);

    // A file cut to half of what its header claims gives the notes of what is there, and says so.
    auto bytes = paxtest::bytesOf (tune);
    const auto cut = dir.getChildFile ("cut.wav");
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    const auto c = runRender ({ cut.getFullPathName(), "--melody-csv", csv.getFullPathName() });
    EXPECT_EQ (c.exitCode, 0) << c.err;
    EXPECT_TRUE (c.err.contains ("truncated: ")) << c.err;
    lines.clearQuick();
    lines.addLines (csv.loadFileAsString().trimEnd());
    EXPECT_GE (lines.size() - 1, 5);
    EXPECT_LT (lines.size() - 1, (int) sung.size());
}

TEST_F (RenderMelody, MelodyCommandsFailClearly)
{
    const auto mid = dir.getChildFile ("m.mid");
    const auto fifo = path ("fifo.mid");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    struct Case
    {
        juce::StringArray args;
        int exitCode;
    };
    const Case cases[] = {
        { { in(), path ("out.wav"), "--melody", mid.getFullPathName() }, 2 },
        { { in(), "--melody" }, 2 },
        { { in(), "--melody", mid.getFullPathName(), "--bpm", "0" }, 2 },
        { { in(), "--detect-key", "--set", "pitch=1" }, 2 },
        { { in(), "--melody", fifo }, 2 },     // a FIFO is never opened
        { { in(), "--melody-csv", in() }, 2 }, // nor the input overwritten
        { { path ("missing.wav"), "--melody", mid.getFullPathName() }, 1 },
        { { in(), "--melody", path ("no/such/folder/m.mid") }, 1 },
    };
    const auto inputBytes = paxtest::bytesOf (input);
    for (const auto& c : cases)
    {
        const auto r = runRender (c.args, 60.0);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << r.err;
        EXPECT_FALSE (mid.exists()) << c.args.joinIntoString (" ");
        EXPECT_EQ (partialFiles(), 0);
    }
    EXPECT_EQ (paxtest::bytesOf (input), inputBytes);

    // No sung notes: no key to tell, and a MIDI file without notes.
    juce::AudioBuffer<float> quiet (1, 44100);
    quiet.clear();
    const auto silent = dir.getChildFile ("silent.wav");
    paxtest::writeWav (silent, quiet, 44100.0);
    const auto r = runRender ({ silent.getFullPathName(), "--detect-key", "--melody", mid.getFullPathName() });
    EXPECT_EQ (r.exitCode, 3) << r.err;
    EXPECT_TRUE (r.err.contains ("too few notes")) << r.err;
    EXPECT_TRUE (mid.existsAsFile());
}
} // namespace
