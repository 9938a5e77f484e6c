/*
 * Checks the parameter layer in both directions: values to display text, typed text back to
 * values, and raw settings to the engine's units. The formatting functions are called directly;
 * the other tests share a fixture whose processor is built but not prepared, as these checks need
 * no sample rate. Values cross between the parameters' own units and the normalised 0..1 range, so
 * the tests convert on the way in and out.
 */
#include "plugin/Parameters.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

namespace
{
// One call and its expected text. The second argument is the length limit JUCE passes to a text
// function; 0 must leave the text whole.
struct TextCase
{
    juce::String (*fn) (float, int);
    float value;
    const char* text;
};

TEST (ParameterTexts, FunctionsFormatValuesAsShown)
{
    // Semitones show one decimal only when they are not whole, so 0.25 rounds to +0.3 while 3
    // stays +3, and zero has no sign. Retune reads as twice its value in ms and glide as three
    // times: 15 gives 45 ms. Tone puts its sign into the word, DARK below zero and THIN above.
    const TextCase cases[] = {
        { pids::pctText, 100.0f, "100%" },        { pids::pctText, 0.0f, "0%" },
        { pids::semitoneText, 3.0f, "+3 st" },    { pids::semitoneText, -7.0f, "-7 st" },
        { pids::semitoneText, 0.0f, "0 st" },     { pids::semitoneText, 0.25f, "+0.3 st" },
        { pids::semitoneText, -2.5f, "-2.5 st" }, { pids::semitoneText, 0.1f, "+0.1 st" },
        { pids::semitoneText, 1.0f, "+1 st" },    { pids::semitoneText, -0.1f, "-0.1 st" },
        { pids::centText, 5.0f, "+5 ct" },        { pids::centText, -100.0f, "-100 ct" },
        { pids::centText, 0.0f, "0 ct" },         { pids::retuneText, 0.0f, "HARD" },
        { pids::retuneText, 1.0f, "2 ms" },       { pids::retuneText, 100.0f, "200 ms" },
        { pids::glideText, 0.0f, "OFF" },         { pids::glideText, 1.0f, "3 ms" },
        { pids::glideText, 15.0f, "45 ms" },      { pids::glideText, 100.0f, "300 ms" },
        { pids::toneText, 0.0f, "FLAT" },         { pids::toneText, -1.0f, "DARK 1" },
        { pids::toneText, 1.0f, "THIN 1" },       { pids::toneText, -30.0f, "DARK 30" },
        { pids::toneText, 100.0f, "THIN 100" },   { pids::dbText, 0.0f, "0.0 dB" },
        { pids::dbText, -24.0f, "-24.0 dB" },     { pids::dbText, 1.5f, "+1.5 dB" },
        { pids::dbText, -0.5f, "-0.5 dB" },       { pids::dbText, 12.0f, "+12.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 0), juce::String (c.text)) << "value " << c.value;
}

TEST (ParameterTexts, NoteNamesUseTruncatingOctaves)
{
    // The octave is n / 12 - 1 and the name comes from n % 12: 61 gives 5 - 1 = 4 and remainder 1,
    // so C#4.
    const std::pair<int, const char*> cases[] = { { 48, "C3" }, { 60, "C4" }, { 24, "C1" }, { 84, "C6" }, { 61, "C#4" } };
    for (const auto& [n, text] : cases)
        EXPECT_EQ (pids::noteNameText (n, 0), juce::String (text));
}

class FreshProcessor : public ::testing::Test
{
protected:
    brovik::BrovikPaxProcessor processor;
};

TEST_F (FreshProcessor, ListsSeventeenParametersInOrderWithDefaultTexts)
{
    // A row's position is compared with the same position in allIds() and in the processor's list,
    // so inserting or moving a parameter must change all three together.
    const std::pair<const char*, const char*> expected[] = {
        { "Mode", "TRANSPOSE" }, { "Pitch", "0 st" },         { "Fine", "0 ct" },       { "Formant", "0 st" },
        { "Link Formant", "Off" }, { "Key", "C" },            { "Scale", "CHROMATIC" }, { "Robot Note", "C3" },
        { "Retune Speed", "HARD" }, { "Glide", "45 ms" },     { "Mix", "100%" },        { "Drive", "0%" },
        { "Tone", "FLAT" },      { "Double", "Off" },         { "Width", "80%" },       { "Output", "0.0 dB" },
        { "Live", "On" },
    };
    const auto& params = processor.getParameters();
    // Stops here on a wrong count, because the loop indexes the list and the table up to 16.
    ASSERT_EQ (params.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), pids::allIds()[i]);
        EXPECT_EQ (p->getName (64), juce::String (expected[i].first));
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (expected[i].second)) << p->getName (64);
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

TEST_F (FreshProcessor, TypedTextIsReadAsTheDisplayShowsIt)
{
    struct Case
    {
        const juce::String& id;
        const char* text;
        float value;
    };
    // Text with ms is divided by the display factor (20 ms of retune is 10, 45 ms of glide is 15),
    // while a bare number is the raw value. Note names ignore case and accept flats: Bb2 is (2 +
    // 1) * 12 + 10 = 46.
    const Case cases[] = {
        { pids::pitch, "+3 st", 3.0f },
        { pids::pitch, "-7st", -7.0f },
        { pids::pitch, "5", 5.0f },
        { pids::formant, "+2.5 st", 2.5f },
        { pids::fine, "-40 ct", -40.0f },
        { pids::mix, "50%", 50.0f },
        { pids::robotNote, "C3", 48.0f },
        { pids::robotNote, "c#4", 61.0f },
        { pids::robotNote, "Bb2", 46.0f },
        { pids::robotNote, "60", 60.0f },
        { pids::retune, "HARD", 0.0f },
        { pids::retune, "20 ms", 10.0f },
        { pids::retune, "7", 7.0f },
        { pids::glide, "OFF", 0.0f },
        { pids::glide, "45 ms", 15.0f },
        { pids::glide, "90ms", 30.0f },
        { pids::tone, "FLAT", 0.0f },
        { pids::tone, "DARK 30", -30.0f },
        { pids::tone, "thin 100", 100.0f },
        { pids::tone, "-12", -12.0f },
        { pids::output, "-3.0 dB", -3.0f },
        { pids::output, "+1.5dB", 1.5f },
        { pids::output, "-3", -3.0f },
        // Any other text counts by its leading number, as before.
        { pids::pitch, "4 semitones", 4.0f },
        { pids::tone, "warm", 0.0f },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        EXPECT_NEAR (p->convertFrom0to1 (p->getValueForText (c.text)), c.value, 1e-4f) << c.id << " " << c.text;
    }
    // Every text a parameter shows reads back as its value.
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        // An interval of 0 means a continuous range in JUCE; a step of 1 keeps the loop moving.
        const float step = range.interval > 0.0f ? range.interval : 1.0f;
        // The slack keeps the end value in the loop when repeated adding of a fractional step
        // lands slightly above it.
        for (float v = range.start; v <= range.end + 1e-4f; v += step)
        {
            const auto text = ranged->getText (ranged->convertTo0to1 (v), 64);
            // The expected value makes the same trip through 0..1, so snapping and rounding by the
            // range count equally on both sides.
            EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValueForText (text)),
                         ranged->convertFrom0to1 (ranged->convertTo0to1 (v)), 1e-4f)
                << ranged->getParameterID() << " " << text;
        }
    }
}

TEST_F (FreshProcessor, ToParamsConvertsEveryFieldToEngineUnits)
{
    // Values sit away from the defaults, such as mix 40 against 100 and width 60 against 80, so a
    // field that is not carried over shows up.
    const std::pair<const juce::String*, float> settings[] = {
        { &pids::mode, 2.0f },   { &pids::pitch, -5.0f }, { &pids::fine, 30.0f },  { &pids::formant, 2.5f },
        { &pids::link, 1.0f },   { &pids::key, 9.0f },    { &pids::scale, 7.0f },  { &pids::robotNote, 61.0f },
        { &pids::retune, 50.0f }, { &pids::glide, 20.0f }, { &pids::mix, 40.0f },  { &pids::drive, 10.0f },
        { &pids::tone, -30.0f }, { &pids::dbl, 1.0f },    { &pids::width, 60.0f }, { &pids::output, -3.5f },
    };
    for (const auto& [id, v] : settings)
    {
        auto* p = processor.apvts.getParameter (*id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    const auto p = pids::toParams (processor.apvts);
    EXPECT_EQ (p.mode, pax::Mode::robot);
    EXPECT_FLOAT_EQ (p.pitch, -5.0f);
    EXPECT_FLOAT_EQ (p.fine, 30.0f);
    EXPECT_NEAR (p.formant, 2.5f, 1e-5f);
    EXPECT_TRUE (p.link);
    EXPECT_EQ (p.key, 9);
    EXPECT_EQ (p.scale, 7);
    EXPECT_EQ (p.robotNote, 61);
    // Percentages become fractions, with tone keeping its sign (-30 gives -0.3); pitch, fine,
    // formant and output pass in their own units.
    EXPECT_FLOAT_EQ (p.retune, 0.5f);
    EXPECT_FLOAT_EQ (p.glide, 0.2f);
    EXPECT_FLOAT_EQ (p.mix, 0.4f);
    EXPECT_FLOAT_EQ (p.drive, 0.1f);
    EXPECT_FLOAT_EQ (p.tone, -0.3f);
    EXPECT_TRUE (p.dbl);
    EXPECT_FLOAT_EQ (p.width, 0.6f);
    EXPECT_FLOAT_EQ (p.output, -3.5f);
}
} // namespace
