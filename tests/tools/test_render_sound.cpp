// What pax-render's outputs hold: the shift asked for, aligned with the input, at the input's
// rate, in as many channels as the settings make, with MIDI notes where the mode sings them.
#include "RenderTest.h"

#include "Measure.h"
#include "Signals.h"

namespace
{
using paxtest::runRender;

class RenderSound : public paxtest::RenderTest
{
};

TEST_F (RenderSound, OutputLinesUpWithTheInputAtItsRateAndChannels)
{
    juce::AudioBuffer<float> audio (2, 30000);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * std::sin (0.01f * (float) i * (float) (c + 1)) + 0.05f * random.nextFloat());
    const auto stereo = dir.getChildFile ("stereo.wav");
    ASSERT_TRUE (paxtest::writeWav (stereo, audio, 44100.0));
    const auto out = dir.getChildFile ("aligned.wav");
    const auto r = runRender ({ stereo.getFullPathName(), out.getFullPathName(), "--set", "live=0", "--set",
                                "scale=MINOR", "--block", "300", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto got = paxtest::readAudio (out);
    EXPECT_EQ (got.audio.getNumChannels(), 2);
    EXPECT_EQ (got.bits, 24);
    EXPECT_DOUBLE_EQ (got.rate, 44100.0);
    ASSERT_EQ (got.audio.getNumSamples(), audio.getNumSamples());
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (got.audio.getSample (c, i) - audio.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-6f); // 24-bit rounding of both files only
}

TEST_F (RenderSound, KeepLatencyLeavesTheDelay)
{
    juce::AudioBuffer<float> mono (1, 8000);
    mono.clear();
    mono.setSample (0, 100, 0.5f);
    const auto monoIn = dir.getChildFile ("impulse.wav");
    ASSERT_TRUE (paxtest::writeWav (monoIn, mono, 48000.0));
    const auto out = dir.getChildFile ("delayed.wav");
    const auto r =
        runRender ({ monoIn.getFullPathName(), out.getFullPathName(), "--set", "live=off", "--keep-latency" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto got = paxtest::readAudio (out);
    ASSERT_EQ (got.audio.getNumChannels(), 1);
    EXPECT_NEAR (got.audio.getSample (0, 100 + 3109), 0.5f, 1e-6f);
    EXPECT_NEAR (got.audio.getSample (0, 100), 0.0f, 1e-6f);
}

// Renders a generated 196 Hz voice with the given arguments and returns the median output pitch.
double renderedPitch (const juce::File& dir, const juce::StringArray& extra)
{
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::steady (196.0, 2.0) }, rate);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, voice.samples[(size_t) i]);
    const auto in = dir.getChildFile ("voice.wav"), out = dir.getChildFile ("shifted.wav");
    paxtest::writeWav (in, audio, rate);
    juce::StringArray args{ in.getFullPathName(), out.getFullPathName(), "--quiet" };
    args.addArray (extra);
    if (runRender (args).exitCode != 0)
        return -1.0;
    const auto got = paxtest::readAudio (out);
    std::vector<float> x (got.audio.getReadPointer (0), got.audio.getReadPointer (0) + got.audio.getNumSamples());
    // Skip the onset and the neutral fade; measure the settled voice.
    return paxtest::median (paxtest::measurePitchTrack (x, rate, 24000, (int64_t) x.size() - 4800, 4096, 1024));
}

TEST_F (RenderSound, ShiftsAVoiceByTheRequestedInterval)
{
    struct Case
    {
        juce::StringArray args;
        double semitones;
    };
    const Case cases[] = {
        { { "--set", "pitch=5" }, 5.0 },
        { { "--preset", "Octave Up" }, 12.0 },
        { { "--preset", "Octave Up", "--set", "pitch=-7" }, -7.0 }, // --set refines the preset
        { { "--set", "pitch=-3", "--set", "fine=+50 ct" }, -2.5 },
    };
    for (const auto& c : cases)
    {
        const double hz = renderedPitch (dir, c.args);
        ASSERT_GT (hz, 0.0) << c.args.joinIntoString (" ");
        EXPECT_NEAR (paxtest::cents (hz, 196.0), 100.0 * c.semitones, 5.0) << c.args.joinIntoString (" ");
    }
}

// DOUBLE sets the dry voice and the processed one apart: from a mono voice that is a stereo
// signal, and the output carries it unless --channels says otherwise.
TEST_F (RenderSound, DoubleMakesAStereoOutputOfAMonoVoiceAndChannelsOverridesIt)
{
    auto render = [&] (const juce::StringArray& extra)
    {
        juce::StringArray args{ in(), path ("out.wav"), "--quiet", "--set", "pitch=-5" };
        args.addArray (extra);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.err;
        return paxtest::readAudio (dir.getChildFile ("out.wav")).audio;
    };
    auto difference = [] (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
    {
        double d = 0.0;
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, (double) std::abs (a.getSample (ca, i) - b.getSample (cb, i)));
        return d;
    };

    const auto doubled = render ({ "--set", "double=on", "--set", "width=100" });
    ASSERT_EQ (doubled.getNumChannels(), 2);
    EXPECT_GT (difference (doubled, 0, doubled, 1), 0.05);                                  // the two sides differ
    EXPECT_EQ (render ({ "--set", "double=on", "--set", "live=off" }).getNumChannels(), 1); // LIVE off plays dry
    EXPECT_EQ (render ({}).getNumChannels(), 1);
    EXPECT_EQ (render ({ "--set", "double=on", "--channels", "1" }).getNumChannels(), 1);
    const auto wide = render ({ "--channels", "2" });
    ASSERT_EQ (wide.getNumChannels(), 2);
    EXPECT_LT (difference (wide, 0, wide, 1), 1e-9);
    const auto mono = render ({});
    EXPECT_LT (difference (wide, 0, mono, 0), 1e-9); // mono into stereo plays the mono render twice

    // From a stereo input, one channel is the mean of the stereo render's two.
    const auto stereoIn = dir.getChildFile ("stereo-in.wav");
    ASSERT_TRUE (paxtest::writeWav (stereoIn, paxtest::testAudio (2, 24000, 48000.0), 48000.0));
    auto renderStereo = [&] (const juce::StringArray& extra)
    {
        juce::StringArray args{ stereoIn.getFullPathName(), path ("s.wav"), "--quiet", "--set", "pitch=4" };
        args.addArray (extra);
        EXPECT_EQ (runRender (args).exitCode, 0);
        return paxtest::readAudio (dir.getChildFile ("s.wav")).audio;
    };
    const auto both = renderStereo ({});
    const auto one = renderStereo ({ "--channels", "1" });
    ASSERT_EQ (both.getNumChannels(), 2);
    ASSERT_EQ (one.getNumChannels(), 1);
    double worst = 0.0;
    for (int i = 0; i < one.getNumSamples(); ++i)
        worst =
            std::max (worst, std::abs (0.5 * (both.getSample (0, i) + both.getSample (1, i)) - one.getSample (0, i)));
    EXPECT_LT (worst, 2.0 / 8388608.0); // 24-bit rounding
}

// A standard MIDI file (480 ticks per quarter note, no tempo of its own) holding one note
// from quarter note `from` to `to`.
juce::File writeNote (const juce::File& file, int note, int from, int to)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 480.0 * from);
    track.addEvent (juce::MidiMessage::noteOff (1, note), 480.0 * to);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && midi.writeTo (out));
    return file;
}

// A MIDI file with one held A3, without a tempo of its own: in MIDI mode the voice sings it,
// in another mode a note says the file changes nothing.
TEST_F (RenderSound, MidiNotesAreSungInMidiModeAndReportedUnusedInOthers)
{
    const auto midiFile = writeNote (dir.getChildFile ("a3.mid"), 57, 0, 8);
    const auto sung = renderedPitch (dir, { "--midi", midiFile.getFullPathName(), "--set", "mode=MIDI" });
    EXPECT_NEAR (paxtest::cents (sung, 220.0), 0.0, 5.0);

    const auto r = runRender ({ in(), path ("out.wav"), "--midi", midiFile.getFullPathName(), "--quiet" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.err.contains ("only in MIDI mode")) << r.err;
    const auto m =
        runRender ({ in(), path ("out.wav"), "--midi", midiFile.getFullPathName(), "--set", "mode=MIDI", "--quiet" });
    EXPECT_FALSE (m.err.contains ("MIDI mode")) << m.err;
    const auto b = runRender ({ in(), path ("out.wav"), "--bpm", "90", "--quiet" });
    EXPECT_TRUE (b.err.contains ("--bpm changes nothing")) << b.err;
}

// --bpm is the tempo of a MIDI file that has none: its note at beat 2 starts at 1 s at 120
// and at 2 s at 60.
TEST_F (RenderSound, BpmTimesAMidiFileWithoutATempo)
{
    const auto midiFile = writeNote (dir.getChildFile ("late.mid"), 69, 2, 20);
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::steady (196.0, 3.0) }, rate);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, voice.samples[(size_t) i]);
    const auto voiceFile = dir.getChildFile ("long-voice.wav");
    ASSERT_TRUE (paxtest::writeWav (voiceFile, audio, rate));
    auto pitchAt = [&] (const char* bpm, double seconds)
    {
        const auto r =
            runRender ({ voiceFile.getFullPathName(), path ("midi.wav"), "--quiet", "--midi",
                         midiFile.getFullPathName(), "--set", "mode=MIDI", "--set", "glide=OFF", "--bpm", bpm });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_FALSE (r.err.contains ("changes nothing")) << r.err;
        const auto got = paxtest::readAudio (dir.getChildFile ("midi.wav")).audio;
        std::vector<float> x (got.getReadPointer (0), got.getReadPointer (0) + got.getNumSamples());
        const auto at = (int64_t) (seconds * rate);
        return paxtest::median (paxtest::measurePitchTrack (x, rate, at, at + 9600, 4096, 1024));
    };
    EXPECT_NEAR (paxtest::cents (pitchAt ("120", 1.4), 440.0), 0.0, 10.0);
    EXPECT_NEAR (paxtest::cents (pitchAt ("60", 1.4), 196.0), 0.0, 10.0); // not yet: the note starts at 2 s
    EXPECT_NEAR (paxtest::cents (pitchAt ("60", 2.4), 440.0), 0.0, 10.0);
}
} // namespace
