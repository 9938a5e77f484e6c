// pax-render and the user's files: what it refuses to replace, how it writes, what it reads
// from a file whose header claims more than it holds, and what a stop signal leaves behind.
#include "RenderTest.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace
{
using paxtest::runRender;

class RenderFiles : public paxtest::RenderTest
{
protected:
    struct stat statOf (const juce::String& p) const
    {
        struct stat st = {};
        ::lstat (p.toRawUTF8(), &st);
        return st;
    }

    // Renders into `output` and expects a refusal that leaves it and the input as they were.
    void expectRefusedUntouched (const juce::String& output, const char* what)
    {
        const auto inputBytes = paxtest::bytesOf (input);
        const auto before = statOf (output);
        const auto r = runRender ({ in(), output, "--set", "pitch=3" }, 60.0);
        EXPECT_FALSE (r.timedOut) << what << ": the render waited on the output";
        EXPECT_EQ (r.exitCode, 2) << what << "\n" << r.err;
        EXPECT_TRUE (r.err.contains ("nothing written")) << what << "\n" << r.err;
        const auto after = statOf (output);
        EXPECT_EQ (after.st_mode, before.st_mode) << what;
        EXPECT_EQ (after.st_ino, before.st_ino) << what;
        EXPECT_EQ (after.st_rdev, before.st_rdev) << what;
        EXPECT_EQ (after.st_mtime, before.st_mtime) << what;
        EXPECT_EQ (paxtest::bytesOf (input), inputBytes) << what;
        EXPECT_EQ (partialFiles(), 0) << what;
    }
};

TEST_F (RenderFiles, AnOutputThatIsNotARegularFileOrIsTheInputIsRefusedUntouched)
{
    std::vector<std::pair<juce::String, const char*>> cases;
    const auto fifo = path ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    cases.push_back ({ fifo, "a FIFO" });
    const auto folder = path ("folder.wav");
    ASSERT_TRUE (juce::File (folder).createDirectory());
    cases.push_back ({ folder, "an empty folder" });
    const auto hard = path ("hard-link.wav");
    ASSERT_EQ (::link (in().toRawUTF8(), hard.toRawUTF8()), 0);
    cases.push_back ({ hard, "a hard link to the input" });
    const auto soft = path ("link-to-input.wav");
    ASSERT_EQ (::symlink ("in.wav", soft.toRawUTF8()), 0);
    cases.push_back ({ soft, "a symbolic link to the input" });
    cases.push_back ({ dir.getFullPathName() + "/./../" + dir.getFileName() + "/in.wav", "the input by another path" });
    const auto dangling = path ("dangling.wav");
    ASSERT_EQ (::symlink ("missing.wav", dangling.toRawUTF8()), 0);
    cases.push_back ({ dangling, "a link to nothing" });

    for (const auto& [output, what] : cases)
        expectRefusedUntouched (output, what);
    EXPECT_FALSE (dir.getChildFile ("missing.wav").exists());
    EXPECT_EQ (juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A device node of our own (with /dev/null's numbers) where we may make one. Without the
// right to make one, a user other than root is shown /dev/null itself, which that user could
// not replace anyway; a root that cannot make device nodes (in a container) might replace
// its /dev/null, so that case is skipped.
TEST_F (RenderFiles, AnOutputThatIsADeviceNodeIsRefusedUntouched)
{
    const auto device = path ("null-device");
    if (::mknod (device.toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0)
        expectRefusedUntouched (device, "a device node");
    else if (::geteuid() != 0)
        expectRefusedUntouched ("/dev/null", "/dev/null");
    else
        GTEST_SKIP() << "root cannot make a device node here: " << std::strerror (errno);
}

// A file its owner made read-only stays as it is, as a tool that opens it for writing would
// find it. Run as an unprivileged user: the permission does not bind root.
TEST_F (RenderFiles, AReadOnlyOutputIsNotReplaced)
{
    const auto target = dir.getChildFile ("kept.wav");
    target.replaceWithText ("a take to keep");
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0444), 0);
    juce::StringArray args{ in(), target.getFullPathName() };
    const char* program = nullptr;
    if (::geteuid() == 0)
    {
        // nobody may write the folder (where the temporary file goes) but not the file.
        ASSERT_EQ (::chmod (dir.getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::chmod (in().toRawUTF8(), 0644), 0);
        program = "/usr/bin/setpriv";
        args = { "--reuid=65534", "--regid=65534", "--clear-groups", PAX_RENDER_PATH, in(), target.getFullPathName() };
        paxtest::RenderProcess probe (
            { "--reuid=65534", "--regid=65534", "--clear-groups", PAX_RENDER_PATH, "--version" }, program);
        if (probe.wait (60.0).exitCode != 0)
            GTEST_SKIP()
                << "the build cannot be run as an unprivileged user here (setpriv, or a folder it cannot enter)";
    }
    paxtest::RenderProcess render (args, program);
    const auto r = render.wait (60.0);
    EXPECT_EQ (r.exitCode, 2) << r.err;
    EXPECT_TRUE (r.err.contains ("is not writable")) << r.err;
    EXPECT_EQ (target.loadFileAsString(), "a take to keep");
    EXPECT_EQ (partialFiles(), 0);
}

TEST_F (RenderFiles, ALinkIsWrittenThroughAndAReplacedFileKeepsItsPermissions)
{
    const auto target = dir.getChildFile ("target.wav");
    target.replaceWithText ("old contents");
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    const auto link = path ("link.wav");
    ASSERT_EQ (::symlink ("target.wav", link.toRawUTF8()), 0);

    const auto r = runRender ({ in(), link, "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (S_ISLNK (statOf (link).st_mode));
    EXPECT_EQ (statOf (target.getFullPathName()).st_mode & 07777, 0640u);
    EXPECT_EQ (paxtest::readAudio (target).audio.getNumSamples(), 24000);
    EXPECT_EQ (partialFiles(), 0);
}

// Files whose header claims more audio than they hold: a 96 KB file claiming 1 GB, one
// claiming 0xFFFFFFFF bytes, and a file cut short. Each renders what is there, says so, and
// stays small in memory (reading the claim took 2.1 GB for the first).
TEST_F (RenderFiles, AFileShorterThanItsHeaderRendersWhatIsThereAndSaysSo)
{
    const double rate = 48000.0;
    const auto audio = paxtest::testAudio (2, 48000, rate);
    struct Case
    {
        const char* name;
        int frames;       // held
        uint32_t claimed; // bytes
    };
    const Case cases[] = {
        { "claims-1-GB.wav", 24000, 1u << 30 },
        { "claims-4-GB.wav", 24000, 0xffffffffu },
        { "cut-short.wav", 30001, 48000u * 4 },
    };
    for (const auto& c : cases)
    {
        const auto f = dir.getChildFile (c.name);
        ASSERT_TRUE (paxtest::writeWavClaiming (f, audio, c.frames, rate, c.claimed));
        const auto out = dir.getChildFile ("out.wav");
        out.deleteFile();
        const auto r = runRender ({ f.getFullPathName(), out.getFullPathName(), "--set", "pitch=2" });
        ASSERT_EQ (r.exitCode, 0) << c.name << "\n" << r.err;
        const juce::String said =
            "truncated: " + juce::String (c.frames) + " of " + juce::String (c.claimed / 4) + " samples";
        EXPECT_TRUE (r.err.contains (said)) << c.name << " should say " << said << "\n" << r.err;
        EXPECT_EQ (paxtest::readAudio (out).audio.getNumSamples(), c.frames) << c.name;
        // Reading the claim would take gigabytes; the bound leaves room for the sanitizers' own.
        EXPECT_LT (r.peakKilobytes, 512 * 1024) << c.name;

        const auto strict = dir.getChildFile ("strict.wav");
        const auto s = runRender ({ f.getFullPathName(), strict.getFullPathName(), "--strict" });
        EXPECT_EQ (s.exitCode, 1) << c.name;
        EXPECT_TRUE (s.err.contains (said)) << s.err;
        EXPECT_FALSE (strict.exists()) << c.name;
        EXPECT_EQ (partialFiles(), 0) << c.name;
    }
    // A whole file is no truncation, with or without --strict.
    const auto whole = runRender ({ in(), path ("whole.wav"), "--strict" });
    EXPECT_EQ (whole.exitCode, 0);
    EXPECT_FALSE (whole.err.contains ("truncated"));
}

// A chunk before the audio that claims more than the file holds means the audio's place is
// unknown: the file is refused instead of handed to a parser that trusts the claim.
TEST_F (RenderFiles, AHeaderChunkRunningPastTheEndIsRefused)
{
    auto bytes = paxtest::bytesOf (input);
    juce::MemoryOutputStream out;
    out.write (bytes.getData(), 12);
    out.write ("bext", 4);
    out.writeInt (0x7ffffff0);
    out.write (static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12);
    const auto damaged = dir.getChildFile ("damaged.wav");
    damaged.replaceWithData (out.getData(), out.getDataSize());
    const auto r = runRender ({ damaged.getFullPathName(), path ("out.wav") });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.err.contains ("\"bext\" chunk claims")) << r.err;
    EXPECT_LT (r.peakKilobytes, 512 * 1024);
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
}

// A render of a long file (a sparse 2 GB WAV: hours of silence that take no disk) stopped
// while it writes: the partial file goes, an older output stays as it was.
TEST_F (RenderFiles, AStopSignalRemovesThePartialFileAndExitsWith128PlusTheSignal)
{
    const auto longFile = dir.getChildFile ("long.wav");
    const uint32_t size = 0x80000000u;
    ASSERT_TRUE (paxtest::writeWavClaiming (longFile, juce::AudioBuffer<float> (2, 0), 0, 48000.0, size));
    ASSERT_EQ (::truncate (longFile.getFullPathName().toRawUTF8(), (off_t) (longFile.getSize() + size)), 0);
    const auto out = dir.getChildFile ("out.wav");
    for (const auto& [sig, status] : { std::pair{ SIGINT, 130 }, std::pair{ SIGTERM, 143 } })
    {
        out.replaceWithText ("an older render");
        paxtest::RenderProcess render ({ longFile.getFullPathName(), out.getFullPathName() });
        // Signalled once it writes (bounded: a render that never starts writing fails here).
        bool writing = false;
        for (int i = 0; i < 6000 && !writing && render.running(); ++i)
        {
            for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.partial"))
                writing = writing || f.getSize() > 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_TRUE (writing) << "the render did not start writing within 60 s";
        render.signal (sig);
        const auto r = render.wait (60.0);
        EXPECT_FALSE (r.timedOut) << "the render did not stop within 60 s of signal " << sig;
        EXPECT_EQ (r.exitCode, status) << r.err;
        EXPECT_EQ (partialFiles(), 0);
        EXPECT_EQ (out.loadFileAsString(), "an older render");
    }
}
} // namespace
