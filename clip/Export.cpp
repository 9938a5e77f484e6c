#include "clip/Export.h"

#include "plugin/FileNames.h"
#include "plugin/Processor.h"

#include <cstring>

namespace brovik
{
namespace render
{
    namespace
    {
        // Room kept for the "_2", "_3" … that a name already taken gets.
        constexpr int kCounterBytes = 8;

        // Lends the file stream to the writer (which deletes what it is given) and remembers
        // whether any write or seek failed, including the header rewrite in the writer's destructor.
        class WatchedStream : public juce::OutputStream
        {
        public:
            WatchedStream (juce::OutputStream& s, bool& failedFlag) : target (s), failed (failedFlag) {}

            void flush() override { target.flush(); }
            bool setPosition (juce::int64 pos) override { return note (target.setPosition (pos)); }
            juce::int64 getPosition() override { return target.getPosition(); }
            bool write (const void* data, size_t bytes) override { return note (target.write (data, bytes)); }

        private:
            bool note (bool ok)
            {
                failed = failed || !ok;
                return ok;
            }

            juce::OutputStream& target;
            bool& failed;
        };
    } // namespace

    juce::File defaultFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
            .getChildFile ("Brovik Pax")
            .getChildFile ("Renders");
    }

    juce::String fileStem (const juce::String& presetName, juce::Time now)
    {
        // The preset name gives way, so that the name with its time stamp, the "_2", "_3" …
        // of a second export in the same second and ".wav" stay within the file system's limit.
        const juce::String prefix = "Brovik Pax ";
        const auto stamp = " " + now.formatted ("%Y-%m-%d %H-%M-%S");
        const int room = filename::kMaxBytes - (int) std::strlen (".wav") - kCounterBytes
                         - (int) (prefix.getNumBytesAsUTF8() + stamp.getNumBytesAsUTF8());
        return prefix + filename::cutToBytes (juce::File::createLegalFileName (presetName), room) + stamp;
    }

    juce::StringPairArray metadata (const ClipView& view, juce::Time now)
    {
        const juce::int64 reference =
            view.timeInSamples < 0 ? 0 : std::max<juce::int64> (view.timeInSamples + view.selStart, 0);

        juce::StringPairArray meta;
        meta.set (juce::WavAudioFormat::bwavDescription, "Brovik Pax render");
        meta.set (juce::WavAudioFormat::bwavOriginator, "Brovik Pax");
        meta.set (juce::WavAudioFormat::bwavOriginatorRef, {});
        meta.set (juce::WavAudioFormat::bwavOriginationDate, now.formatted ("%Y-%m-%d"));
        meta.set (juce::WavAudioFormat::bwavOriginationTime, now.formatted ("%H:%M:%S"));
        meta.set (juce::WavAudioFormat::bwavTimeReference, juce::String (reference));
        meta.set (juce::WavAudioFormat::bwavCodingHistory, {});
        return meta;
    }

    juce::File write (const ClipView& view, const juce::String& presetName, const juce::File& folder, juce::Time now,
                      const Io& io)
    {
        const int n = view.region.getNumSamples();
        if (n <= 0 || view.region.getNumChannels() < 1)
            return {};

        folder.createDirectory();
        const auto file = folder.getNonexistentChildFile (fileStem (presetName, now), ".wav", false);
        const auto meta = metadata (view, now);

        std::unique_ptr<juce::OutputStream> stream;
        if (io.open)
            stream = io.open (file);
        else if (auto fileStream = std::make_unique<juce::FileOutputStream> (file); fileStream->openedOk())
            stream = std::move (fileStream);

        // A file that appeared under the chosen name since the check is someone else's: leave it.
        if (stream == nullptr || stream->getPosition() != 0)
            return {};

        juce::WavAudioFormat wav;
        auto& format = io.format != nullptr ? *io.format : static_cast<juce::AudioFormat&> (wav);
        bool failed = false;
        auto watched = std::make_unique<WatchedStream> (*stream, failed);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (watched.get(), view.sampleRate, 2, 24, meta, 0));
        if (writer == nullptr)
        {
            watched.reset();
            stream.reset();
            file.deleteFile();
            return {};
        }
        watched.release(); // the writer owns it now

        const float* channels[2] = { view.region.getReadPointer (0),
                                     view.region.getReadPointer (view.region.getNumChannels() > 1 ? 1 : 0) };
        failed = !writer->writeFromFloatArrays (channels, 2, n) || failed;
        writer.reset(); // completes the header

        stream->flush();
        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
            failed = failed || fileStream->getStatus().failed();
        stream.reset();

        if (failed)
        {
            file.deleteFile();
            return {};
        }
        return file;
    }
} // namespace render

juce::File BrovikPaxProcessor::exportClip()
{
    const auto view = worker.latestView();
    if (view == nullptr)
        return {};

    const auto folder = renderFolder == juce::File() ? render::defaultFolder() : renderFolder;
    return render::write (*view, presets.currentName(), folder, juce::Time::getCurrentTime());
}
} // namespace brovik
