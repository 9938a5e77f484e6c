/*
 * Hosts the plug-in as a Shifter: makeHostedPax finds the VST3 in the bundle and loads it once at
 * 48 kHz, so a bundle that cannot run is reported before any job starts. For each job, start()
 * picks the instance made for the clip's sample rate, turns the job's settings into 0..1 parameter
 * values and primes the plug-in, then process() feeds it block by block with the notes that fall
 * due. start() must come first, as process() relies on the plug-in, job and event position it
 * sets. The job is held by pointer, so it has to outlive the run.
 */
#include "HostedPax.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace race
{
namespace
{
    juce::AudioPluginFormatManager& formats()
    {
        // One manager serves both the bundle search and the instance loading. The formats are
        // added only while the list is empty, so repeated calls do not register them twice.
        static juce::AudioPluginFormatManager manager;
        if (manager.getNumFormats() == 0)
            manager.addDefaultFormats();
        return manager;
    }

    class HostedPax : public Shifter
    {
    public:
        explicit HostedPax (juce::PluginDescription d) : description (std::move (d)) {}

        // Makes an instance for one sample rate and files it under that rate. On failure the map
        // stays as it was and error holds JUCE's message.
        bool load (double rate, std::string& error)
        {
            juce::String message;
            auto p = formats().createPluginInstance (description, rate, kBlock, message);
            if (p == nullptr)
            {
                error = message.toStdString();
                return false;
            }
            instances[rate] = std::move (p);
            return true;
        }

        std::string name() const override { return "Brovik Pax VST3"; }
        bool can (const Case&) const override { return true; }

        void start (const Job& j) override
        {
            job = &j;
            const double rate = j.clip->rate;
            // Instances are kept between jobs, so a plug-in is loaded only for the first clip at a
            // new rate.
            if (instances.count (rate) == 0)
            {
                std::string error;
                load (rate, error);
            }
            plugin = instances[rate].get();
            const auto& p = j.params;
            // Hosts see parameters as 0..1, so each setting is mapped from its own range: a pitch
            // of 0 in -12..12 becomes 12 / 24 = 0.5, and an output of 0 in -24..12 becomes 24 /
            // 36, about 0.67. These ranges must match the plug-in's own, or the job runs with
            // other settings than its expected output assumes.
            set ("Mode", (float) (int32_t) p.mode / 3.0f);
            set ("Pitch", (p.pitch + 12.0f) / 24.0f);
            set ("Fine", (p.fine + 100.0f) / 200.0f);
            set ("Formant", (p.formant + 12.0f) / 24.0f);
            set ("Link Formant", p.link ? 1.0f : 0.0f);
            set ("Key", (float) p.key / 11.0f);
            set ("Scale", (float) p.scale / 7.0f);
            set ("Robot Note", (float) (p.robotNote - 24) / 60.0f);
            set ("Retune Speed", p.retune);
            set ("Glide", p.glide);
            set ("Mix", p.mix);
            set ("Drive", p.drive);
            set ("Tone", (p.tone + 1.0f) * 0.5f);
            set ("Double", p.dbl ? 1.0f : 0.0f);
            set ("Output", (p.output + 24.0f) / 36.0f);
            set ("Live", 1.0f);

            plugin->setPlayConfigDetails (2, 2, rate, kBlock);
            plugin->prepareToPlay (rate, kBlock);
            // The parameters reach a VST3 plug-in with the next block; then restart it so the
            // stream begins from a freshly prepared engine.
            buffer.setSize (2, kBlock, false, true, true);
            buffer.clear();
            midi.clear();
            midi.ensureSize (4096);
            plugin->processBlock (buffer, midi);
            // Lets pending message-thread work run for 20 ms before the restart.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            plugin->releaseResources();
            plugin->prepareToPlay (rate, kBlock);
            nextEvent = 0;
        }

        void process (const float* in, int n, int64_t pos, std::vector<float>& out) override
        {
            // Reuses the memory already held when a block is no larger than before. The mono voice
            // goes to both channels, and only the left one is read back.
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, in, n);
            buffer.copyFrom (1, 0, in, n);
            midi.clear();
            while (nextEvent < job->events.size() && job->events[nextEvent].sample < pos + n)
            {
                const auto& e = job->events[nextEvent++];
                // Events are placed relative to the block: with pos 512 and n 256, an event at
                // sample 600 gets offset 88, and one at 768 waits for the next block. An event
                // earlier than pos is played at offset 0 rather than dropped.
                const int offset = (int) std::max<int64_t> (0, e.sample - pos);
                midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1, e.note),
                               offset);
            }
            plugin->processBlock (buffer, midi);
            const float* o = buffer.getReadPointer (0);
            // Appends exactly n samples per call with the plug-in's latency still in them.
            out.insert (out.end(), o, o + n);
        }

        double reportedLatency() const override { return plugin != nullptr ? plugin->getLatencySamples() : 0.0; }

    private:
        void set (const char* name, float normalised)
        {
            // Finds the parameter by its displayed name, so the names in start() must match the
            // plug-in's exactly. A name without a match changes nothing.
            for (auto* param : plugin->getParameters())
                if (param->getName (64) == name)
                {
                    param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
                    return;
                }
        }

        juce::PluginDescription description;
        // Owns the plug-ins, keyed by sample rate; plugin below only points at the one in use.
        std::map<double, std::unique_ptr<juce::AudioPluginInstance>> instances;
        juce::AudioPluginInstance* plugin = nullptr;
        const Job* job = nullptr;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        size_t nextEvent = 0;
    };
} // namespace

std::unique_ptr<Shifter> makeHostedPax (const std::string& bundlePath, std::string& error)
{
    juce::VST3PluginFormat* vst3 = nullptr;
    for (int i = 0; i < formats().getNumFormats(); ++i)
        if (auto* f = dynamic_cast<juce::VST3PluginFormat*> (formats().getFormat (i)))
            vst3 = f;
    if (vst3 == nullptr)
    {
        error = "no VST3 hosting in this build";
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, juce::String (bundlePath));
    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundlePath;
        return nullptr;
    }
    // The description is copied into the adapter, since types is gone on return. Only the first
    // plug-in of the bundle is used.
    auto hosted = std::make_unique<HostedPax> (*types[0]);
    if (!hosted->load (48000.0, error))
        return nullptr;
    return hosted;
}
} // namespace race
