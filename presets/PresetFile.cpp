#include "presets/PresetFile.h"

#include "plugin/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brovik::presetfile
{
namespace
{
    // A preset is a few hundred bytes; anything far larger is not one.
    constexpr off_t kMaxFileBytes = 64 * 1024;

    bool isSmallRegularFile (const struct stat& st) { return S_ISREG (st.st_mode) && st.st_size <= kMaxFileBytes; }

    // The bytes of a regular file (links followed) of at most kMaxFileBytes, or nothing. The
    // folder is scanned at every instantiation, a host's plug-in scan included: a FIFO there
    // must not block it, a link to a device must not read forever, a huge file must cost
    // nothing. Opened without blocking, and checked again once open, in case the entry was
    // replaced in between.
    std::optional<std::string> readSmallFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        struct stat st;
        if (::stat (path.toRawUTF8(), &st) != 0 || !isSmallRegularFile (st))
            return {};
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return {};

        std::optional<std::string> bytes;
        if (::fstat (fd, &st) == 0 && isSmallRegularFile (st))
        {
            bytes.emplace();
            char chunk[4096];
            for (;;)
            {
                const auto n = ::read (fd, chunk, sizeof (chunk));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || (off_t) (bytes->size() + (size_t) n) > kMaxFileBytes)
                {
                    if (n != 0)
                        bytes.reset(); // a read error, or a file that grew past the limit
                    break;
                }
                bytes->append (chunk, (size_t) n);
            }
        }
        ::close (fd);
        return bytes;
    }
} // namespace

juce::Array<juce::File> list (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PaxPresets::fileExtension);
    // The exact comparison only breaks ties between paths that differ in case alone, so the
    // order does not depend on the directory's own order.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const auto& pa = a.getFullPathName();
                   const auto& pb = b.getFullPathName();
                   const int folded = pa.compareIgnoreCase (pb);
                   return folded != 0 ? folded < 0 : pa.compare (pb) < 0;
               });
    return files;
}

std::optional<PaxPresets::Entry> read (const juce::File& file)
{
    const auto bytes = readSmallFile (file);
    if (!bytes.has_value())
        return {};

    // Parsed from its text with no source to resolve against, so that a DOCTYPE in a file
    // someone passed around cannot pull other files of this computer into its values. Only the
    // root's own tag is read: a preset has no children, and the parser recurses once per level
    // of them and never returns from a processing instruction among them. The text is decoded
    // as files are (UTF-8, or UTF-16 with its byte-order mark).
    juce::MemoryInputStream stream (bytes->data(), bytes->size(), false);
    juce::XmlDocument document (stream.readEntireStreamAsString());
    const auto root = document.getDocumentElement (true);
    if (root == nullptr)
        return {};

    PaxPresets::Entry entry;
    entry.category = "USER";
    entry.factory = false;
    entry.file = file;
    entry.name = root->hasAttribute ("name") ? root->getStringAttribute ("name") : file.getFileNameWithoutExtension();

    for (const auto& id : PaxPresets::parameterIds())
    {
        if (!root->hasAttribute (id))
            continue;
        const double v = root->getDoubleAttribute (id);
        if (std::isfinite (v))
            entry.values[id] = (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, v);
    }
    return entry;
}

std::unique_ptr<juce::XmlElement>
makeDocument (const juce::String& name, const juce::AudioProcessorValueTreeState& state, const juce::StringArray& ids)
{
    auto xml = std::make_unique<juce::XmlElement> (PaxPresets::fileRootTag);
    xml->setAttribute ("name", name);
    for (const auto& id : ids)
        if (const auto* value = state.getRawParameterValue (id))
            xml->setAttribute (id, (double) value->load());
    return xml;
}

bool write (const juce::XmlElement& xml, const juce::File& target)
{
    juce::MemoryOutputStream text;
    xml.writeTo (text, {});

    // Not named like a preset: a scan meanwhile (another instance) must not list it. Cut to fit
    // the file system with its dot, suffix, extension and a number if the name is taken.
    const int room = filename::kMaxBytes - (int) std::strlen (".-saving.tmp") - 8;
    const auto temp = target.getParentDirectory().getNonexistentChildFile (
        "." + filename::cutToBytes (target.getFileNameWithoutExtension(), room) + "-saving", ".tmp", false);

    bool ok = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk())
        {
            ok = out.write (text.getData(), text.getDataSize());
            out.flush();
            ok = ok && out.getStatus().wasOk();
        }
    }
    // The stream does not report a short write in its final flush (full disk, quota), so the
    // size on disk is what proves the write.
    ok = ok && temp.getSize() == (juce::int64) text.getDataSize();
    ok = ok && temp.replaceFileIn (target);

    if (!ok)
        temp.deleteFile();
    return ok;
}
} // namespace brovik::presetfile
