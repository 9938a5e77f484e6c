#include "MelodyCommand.h"

#include "InputFile.h"
#include "OutputFile.h"
#include "clip/KeyDetect.h"
#include "clip/MidiFileOut.h"
#include "pax/Engine.h"

#include <iostream>
#include <vector>

namespace paxrender
{
namespace
{
    int fail (int code, const juce::String& message)
    {
        std::cerr << "pax-render: " << message << std::endl;
        return code;
    }

    juce::String csvOf (const std::vector<brovik::melody::Note>& notes, double rate)
    {
        juce::String text ("start,end,note,cents,velocity\n");
        for (const auto& n : notes)
            text << juce::String ((double) n.start / rate, 4) << "," << juce::String ((double) n.end / rate, 4) << ","
                 << n.note << "," << juce::String (n.cents, 1) << "," << n.velocity << "\n";
        return text;
    }

    bool write (const OutputTarget& target, const void* data, size_t size, juce::String& error)
    {
        auto file = OutputFile::create (target, error);
        return file != nullptr && file->stream().write (data, size) && file->commit (error);
    }
} // namespace

int runMelody (const MelodyOptions& o)
{
    juce::String error;
    auto input = InputFile::open (o.input, error);
    if (input == nullptr)
        return fail (1, o.input + " " + error);

    // Every output is checked before anything is read or written.
    OutputTarget midiTarget, csvTarget;
    for (const auto& [path, target] : { std::pair{ &o.midiOut, &midiTarget }, std::pair{ &o.csvOut, &csvTarget } })
        if (path->isNotEmpty() && !checkOutput (*path, input->identity(), *target, error))
            return fail (2, error);

    // The whole take, as far as the file holds it: the notes are found over all of it.
    const int channels = input->channels();
    const double rate = input->sampleRate();
    std::vector<float> left, right;
    juce::AudioBuffer<float> block (channels, 65536);
    for (;;)
    {
        const int got = input->read (block, block.getNumSamples());
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + got);
        if (channels > 1)
            right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + got);
        if (got < block.getNumSamples())
            break;
    }
    if (input->error().isNotEmpty())
        return fail (1, o.input + ": " + input->error());
    if (input->truncated())
        std::cerr << "pax-render: " << o.input << ": truncated: " << input->framesRead() << " of "
                  << input->claimedFrames() << " samples; the notes are those of what is there" << std::endl;

    const auto length = (int64_t) left.size();
    const auto t = brovik::melody::transcribe (left.data(), channels > 1 ? right.data() : nullptr, length, rate);

    if (o.midiOut.isNotEmpty())
    {
        brovik::melody::MidiTiming timing;
        timing.sampleRate = rate;
        timing.bpm = o.bpm;
        const auto bytes = brovik::melody::midiFileBytes (t.notes, timing);
        if (!write (midiTarget, bytes.getData(), bytes.getSize(), error))
            return fail (1, error);
    }
    if (o.csvOut.isNotEmpty())
    {
        const auto text = csvOf (t.notes, rate).toStdString();
        if (!write (csvTarget, text.data(), text.size(), error))
            return fail (1, error);
    }
    if (!o.quiet)
        std::cerr << "pax-render: " << t.notes.size() << " notes in " << juce::String ((double) length / rate, 2)
                  << " s" << std::endl;
    if (o.detectKey)
    {
        const auto key = brovik::melody::detectKey (t.notes);
        if (!key.found)
            return fail (3, "too few notes to detect the key");
        std::cout << brovik::melody::keyName (key.key) << "\t" << pax::scaleName (key.scale) << "\t"
                  << juce::String (key.confidence, 2) << std::endl;
    }
    return 0;
}
} // namespace paxrender
