/*
 * Locates the voice corpus on disk, parses its tab-separated manifest and decodes its WAV files.
 * findVoice chains the steps: corpusFolder picks the folder, readManifest lists the entries, and
 * loadVoice reads the matching file through readWav. Failures travel back as a false or empty
 * result with a text reason, and whichever step fails supplies that text.
 */
#include "RecordedVoices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace paxtest
{
namespace
{
    bool isFile (const std::string& path)
    {
        struct stat s
        {
        };
        return stat (path.c_str(), &s) == 0 && S_ISREG (s.st_mode);
    }

    // An unset variable and an empty one look the same to the caller.
    std::string env (const char* name)
    {
        const char* v = std::getenv (name);
        return v != nullptr ? v : "";
    }

    // Assembled byte by byte, so the host's byte order and the pointer's alignment do not matter.
    uint32_t le32 (const unsigned char* p)
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }
    uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

    constexpr const char* kFetchHint = "run `bash scripts/fetch-voices.sh` to fetch it from Debian's packages";
} // namespace

std::string corpusFolder (std::string* whyMissing)
{
    std::string folder = env ("PAX_VOICES");
    if (folder.empty())
    {
        std::string base = env ("PAX_VOICES_DIR");
        if (base.empty())
        {
            const std::string cache = env ("XDG_CACHE_HOME");
            const std::string home = env ("HOME");
            if (cache.empty() && home.empty())
            {
                if (whyMissing != nullptr)
                    *whyMissing = "no recorded-voice corpus: neither PAX_VOICES, PAX_VOICES_DIR nor HOME is set";
                return {};
            }
            base = (cache.empty() ? home + "/.cache" : cache) + "/brovik-pax/voices";
        }
        folder = base + "/current";
    }
    // Both files must be there: a folder with a manifest but no completion marker counts as no
    // corpus.
    if (!isFile (folder + "/.complete") || !isFile (folder + "/manifest.tsv"))
    {
        if (whyMissing != nullptr)
            *whyMissing = "no recorded-voice corpus in " + folder + ": " + kFetchHint;
        return {};
    }
    return folder;
}

std::vector<CorpusEntry> readManifest (const std::string& folder)
{
    std::vector<CorpusEntry> entries;
    std::ifstream in (folder + "/manifest.tsv");
    std::string line;
    std::getline (in, line); // the header
    while (std::getline (in, line))
    {
        std::vector<std::string> f;
        std::stringstream ss (line);
        for (std::string field; std::getline (ss, field, '\t');)
            f.push_back (field);
        // A line needs nine fields. getline yields nothing after a trailing tab, so the ninth must
        // not be empty.
        if (f.size() < 9 || f[0].empty())
            continue;
        CorpusEntry e;
        e.name = f[0];
        e.kind = f[1];
        e.sex = f[2];
        // atof gives 0 for text that is not a number, which is the value for an unknown median.
        e.medianHz = std::atof (f[3].c_str());
        // A dash becomes the entry's own name, so the reference can be looked up by name without a
        // special case.
        e.reference = f[4] == "-" ? f[0] : f[4];
        e.package = f[5];
        e.path = f[6];
        e.licence = f[7];
        e.processing = f[8];
        entries.push_back (std::move (e));
    }
    return entries;
}

bool loadVoice (const std::string& folder, const CorpusEntry& entry, double rate, RecordedVoice& into,
                std::string& error)
{
    // The rate is a subfolder in whole hertz: 44100 leads to folder/44100/name.wav.
    const std::string path = folder + "/" + std::to_string ((int) rate) + "/" + entry.name + ".wav";
    into.entry = entry;
    if (!readWav (path, into.samples, into.rate, error))
        return false;
    // The file's own header decides, not the folder it lies in. By now the samples are already
    // filled, so the caller must go by the return value.
    if (into.rate != rate)
    {
        error = path + " is at " + std::to_string (into.rate) + " Hz, not " + std::to_string (rate);
        return false;
    }
    return true;
}

bool findVoice (const std::string& name, double rate, RecordedVoice& into, std::string& whyNot)
{
    const std::string folder = corpusFolder (&whyNot);
    if (folder.empty())
        return false;
    for (const auto& e : readManifest (folder))
        if (e.name == name)
            return loadVoice (folder, e, rate, into, whyNot);
    whyNot = "the corpus in " + folder + " has no voice named " + name;
    return false;
}

bool readWav (const std::string& path, std::vector<float>& mono, double& rate, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto* b = reinterpret_cast<const unsigned char*> (bytes.data());
    if (bytes.size() < 12 || std::memcmp (b, "RIFF", 4) != 0 || std::memcmp (b + 8, "WAVE", 4) != 0)
    {
        error = path + " is not a WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    // Walks the RIFF chunks, skipping unknown ones. The chunk positions point into bytes, which
    // must outlive the decoding below.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = le32 (b + at + 4);
        const unsigned char* body = b + at + 8;
        // A declared size that runs past the end of the file is cut to what is there, so a
        // truncated data chunk still yields its frames.
        const size_t available = std::min<size_t> (size, bytes.size() - at - 8);
        if (std::memcmp (b + at, "fmt ", 4) == 0 && available >= 16)
        {
            format = le16 (body);
            channels = le16 (body + 2);
            rate = (double) le32 (body + 4);
            bits = le16 (body + 14);
            if (format == 0xFFFE && available >= 26)
                format = le16 (body + 24); // the sub-format's first two bytes
        }
        else if (std::memcmp (b + at, "data", 4) == 0)
        {
            data = body;
            dataBytes = available;
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
        at += 8 + (size_t) size + (size & 1u);
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool real = format == 3 && (bits == 32 || bits == 64);
    if (data == nullptr || channels <= 0 || rate <= 0.0 || !(pcm || real))
    {
        error = path + ": unsupported WAV (format " + std::to_string (format) + ", " + std::to_string (bits) + " bits)";
        return false;
    }
    // The integer division drops an incomplete last frame.
    const size_t width = (size_t) bits / 8, frames = dataBytes / (width * (size_t) channels);
    mono.assign (frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const unsigned char* p = data + (i * (size_t) channels + (size_t) c) * width;
            double v = 0.0;
            // Integer samples are divided by their negative full scale, so the lowest value
            // becomes -1. The 24-bit case puts its three bytes at the top of a 32-bit word and
            // shifts back down to extend the sign: FF FF FF becomes FFFFFF00, then -1.
            if (real && bits == 32)
            {
                float f;
                std::memcpy (&f, p, 4);
                v = f;
            }
            else if (real)
                std::memcpy (&v, p, 8);
            else if (bits == 16)
                v = (int16_t) le16 (p) / 32768.0;
            else if (bits == 24)
                v = (double) ((int32_t) (((uint32_t) p[0] << 8) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 24))
                              >> 8)
                    / 8388608.0;
            else
                v = (int32_t) le32 (p) / 2147483648.0;
            sum += v;
        }
        mono[i] = (float) (sum / channels);
    }
    return true;
}
} // namespace paxtest
