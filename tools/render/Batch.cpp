/*
 * Turns the command line's inputs into an ordered list of input and output pairs, and settles
 * every clash of names before any audio is touched. planBatch expands a folder through
 * audioFilesIn, maps each file to a .wav path under the output folder and passes each pair through
 * one lambda that refuses a repeated output. The output folder itself is created last, once the
 * whole plan stands, so a refused command line leaves nothing on the disk. Its sub-folders are
 * left to ensureParentFolder, one output path at a time.
 */
#include "Batch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace paxrender
{
namespace
{
    namespace fs = std::filesystem;

    bool isAudioName (const fs::path& p)
    {
        // Lower case lets "TAKE.WAV" match. The name alone decides; the file is not opened.
        auto ext = juce::String (p.extension().string()).toLowerCase();
        return ext == ".wav" || ext == ".wave" || ext == ".aif" || ext == ".aiff" || ext == ".aifc" || ext == ".flac";
    }

    bool hidden (const fs::path& p) { return p.filename().string().rfind (".", 0) == 0; }

    // Device and inode identify the folder itself, so another spelling of its path or a link to it
    // matches too. A path that cannot be examined counts as different.
    bool sameFolder (const fs::path& a, const struct stat& b)
    {
        struct stat st = {};
        return ::stat (a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
    }

    // The audio files of `folder`, sorted, with their paths relative to it.
    std::vector<fs::path> audioFilesIn (const fs::path& folder, const struct stat* skip, juce::String& error)
    {
        std::vector<fs::path> found;
        std::error_code ec;
        // With no options set, the walk does not descend into linked folders, so a loop of links
        // cannot trap it.
        fs::recursive_directory_iterator it (folder, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment (ec))
        {
            const auto& entry = *it;
            if (hidden (entry.path())
                || (skip != nullptr && entry.is_directory (ec) && sameFolder (entry.path(), *skip)))
            {
                // Skipping the entry is not enough: the iterator would still descend into it on
                // the next step.
                if (entry.is_directory (ec))
                    it.disable_recursion_pending();
                continue;
            }
            if (!entry.is_directory (ec) && isAudioName (entry.path()))
                found.push_back (fs::relative (entry.path(), folder, ec));
        }
        if (ec)
            error = juce::String (folder.string()) + ": " + ec.message();
        // The order of a directory walk is unspecified; sorting gives the same plan on each run.
        std::sort (found.begin(), found.end());
        return found;
    }
} // namespace

bool planBatch (const juce::StringArray& inputs, const juce::String& outDir, std::vector<Work>& works,
                juce::String& error, juce::StringArray& notes)
{
    works.clear();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto dir = cwd.getChildFile (outDir);
    struct stat dirInfo = {};
    if (::stat (dir.getFullPathName().toRawUTF8(), &dirInfo) == 0 && !S_ISDIR (dirInfo.st_mode))
    {
        error = outDir + " exists and is not a folder";
        return false;
    }

    // Paths stay as the user typed them, for the messages; two outputs are compared by their
    // full paths.
    std::map<juce::String, juce::String> outputs; // full output path -> the input that writes it
    // Registers one pair, or fails when its output is taken: with the folder "out", a/x.wav and
    // b/x.flac both give out/x.wav, so the second is refused. Naming the same file twice fails
    // likewise.
    auto add = [&] (const juce::String& input, const juce::String& output)
    {
        const auto full = cwd.getChildFile (output).getFullPathName();
        if (const auto it = outputs.find (full); it != outputs.end())
        {
            error = it->second + " and " + input + " would both be written to " + output
                    + "; rename one or render them into different folders";
            return false;
        }
        outputs[full] = input;
        works.push_back ({ input, output });
        return true;
    };
    auto join = [] (const juce::String& folder, const juce::String& name)
    { return juce::String ((fs::path (folder.toStdString()) / name.toStdString()).string()); };

    for (const auto& input : inputs)
    {
        const auto file = cwd.getChildFile (input);
        struct stat st = {};
        // An input that does not exist is not refused here: it takes the single-file branch and is
        // planned like any other.
        if (::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode))
        {
            // While the output folder does not exist there is nothing to leave out of the scan,
            // hence the null.
            const bool dirExists = ::stat (dir.getFullPathName().toRawUTF8(), &dirInfo) == 0;
            juce::String scanError;
            const auto files =
                audioFilesIn (file.getFullPathName().toStdString(), dirExists ? &dirInfo : nullptr, scanError);
            if (scanError.isNotEmpty())
            {
                error = "cannot read the folder " + scanError;
                return false;
            }
            if (files.empty())
                notes.add ("note: " + input + " holds no WAV, AIFF or FLAC files");
            for (const auto& rel : files)
            {
                // The relative path keeps its sub-folders: in/sub/x.flac becomes out/sub/x.wav.
                auto out = rel;
                out.replace_extension (".wav");
                if (!add (join (input, rel.string()), join (outDir, out.string())))
                    return false;
            }
        }
        else if (!add (input, join (outDir, file.getFileNameWithoutExtension() + ".wav")))
            return false;
    }
    if (works.empty())
    {
        error = "nothing to render";
        return false;
    }
    if (!dir.isDirectory() && !dir.createDirectory())
    {
        error = "cannot create the folder " + outDir;
        return false;
    }
    return true;
}

bool ensureParentFolder (const juce::String& path, juce::String& error)
{
    const auto parent = juce::File::getCurrentWorkingDirectory().getChildFile (path).getParentDirectory();
    // An existing folder counts as success, so outputs that share one can each call this.
    if (parent.isDirectory() || parent.createDirectory())
        return true;
    error = "cannot create the folder " + parent.getFullPathName();
    return false;
}
} // namespace paxrender
