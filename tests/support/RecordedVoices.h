#pragma once
// The corpus of recorded voices that scripts/fetch-voices.sh fetches from Debian packages into
// a cache outside the source tree: where it is, what its manifest says, and its WAV files read
// as mono float. Nothing here downloads; a missing corpus is reported, so tests can skip.
// Plain C++, no JUCE.

#include <string>
#include <vector>

namespace paxtest
{
// One line of the corpus manifest.
struct CorpusEntry
{
    std::string name;      // file name without ".wav"
    std::string kind;      // speech, singing, vowel or derived
    std::string sex;       // M, F or ?
    std::string reference; // the voice whose pitch is the truth for this one ("-": itself)
    std::string package;   // Debian package=version it comes from ("-" for a derived voice)
    std::string path;      // path in the package
    std::string licence;
    std::string processing;
    double medianHz = 0.0; // 0 where the manifest has none
};

struct RecordedVoice
{
    CorpusEntry entry;
    double rate = 0.0;
    std::vector<float> samples;
};

// The finished corpus folder: $PAX_VOICES (the folder itself), else the folder the script
// marked current under $PAX_VOICES_DIR, else under ~/.cache/brovik-pax/voices. Empty when there
// is none; then whyMissing says why and how to fetch it.
std::string corpusFolder (std::string* whyMissing = nullptr);

// The manifest of a corpus folder; empty when it cannot be read.
std::vector<CorpusEntry> readManifest (const std::string& folder);

// The voice at one of the corpus's rates (48000 or 44100). False, with the reason, when the
// corpus, the voice or that rate is not there.
bool loadVoice (const std::string& folder, const CorpusEntry& entry, double rate, RecordedVoice& into,
                std::string& error);

// The named voice of the corpus at that rate, for a test: false with the reason (no corpus, no
// such voice) when it is not there, so the caller can skip with it.
bool findVoice (const std::string& name, double rate, RecordedVoice& into, std::string& whyNot);

// A WAV file (PCM 16/24/32 bit or float 32/64, any channel count) as mono float: channels averaged.
bool readWav (const std::string& path, std::vector<float>& mono, double& rate, std::string& error);
} // namespace paxtest
