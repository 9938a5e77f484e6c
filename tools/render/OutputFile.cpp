/*
 * Refuses an output that must not be replaced, then writes a new file beside it and renames that
 * into place. checkOutput fills an OutputTarget from the file system, create opens the temporary
 * file for that target, the caller writes through stream(), and commit or abandon ends it. The
 * descriptor and tempPath are the state they share: whichever is still set is what abandon has to
 * close or remove.
 */
#include "OutputFile.h"

#include "FdStreams.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace paxrender
{
namespace
{
    // Holds 022 until captureUmask runs. Atomic because create may read it on a render thread.
    std::atomic<mode_t> creationMask{ 022 };

    juce::String kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "a folder";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "a device";
        if (S_ISFIFO (mode))
            return "a FIFO";
        if (S_ISSOCK (mode))
            return "a socket";
        return "not a regular file";
    }

    // Device and inode together identify a file, so hard links and other paths to it compare
    // equal.
    bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
} // namespace

// The mask can be read only by setting it, so it is 0 between the two calls; a file made by
// another thread in that gap would get unmasked permissions.
void captureUmask()
{
    const mode_t mask = ::umask (0);
    ::umask (mask);
    creationMask = mask;
}

bool checkOutput (const juce::String& path, const struct stat& input, OutputTarget& target, juce::String& error)
{
    target = {};
    target.requested = path;
    target.path = path;
    struct stat st = {};
    // lstat looks at a link itself, so a link to nowhere reaches the S_ISLNK branch instead of
    // passing for a new file.
    if (::lstat (path.toRawUTF8(), &st) != 0)
    {
        if (errno != ENOENT)
        {
            error = "cannot write " + path + ": " + errnoText (errno);
            return false;
        }
        return true; // a new file; its folder is checked when the file is created
    }
    if (S_ISLNK (st.st_mode))
    {
        char resolved[PATH_MAX];
        if (::realpath (path.toRawUTF8(), resolved) == nullptr || ::stat (resolved, &st) != 0)
        {
            error = path + " is a link to a file that does not exist; it is not followed (nothing written)";
            return false;
        }
        // A rename over the link would replace the link, so commit needs the resolved path;
        // messages keep the path as typed.
        target.path = juce::String::fromUTF8 (resolved);
    }
    if (!S_ISREG (st.st_mode))
    {
        error = path + " is " + kindOf (st.st_mode) + "; only a regular file is replaced (nothing written)";
        return false;
    }
    if (sameFile (st, input))
    {
        error = path
                + " is the input file (the same file by another path or a link); the input is never "
                  "overwritten (nothing written)";
        return false;
    }
    // A file the user cannot write to is kept as it is, as a tool that opens it for writing
    // would find it: replacing it by a rename would get round its permissions.
    if (::access (target.path.toRawUTF8(), W_OK) != 0)
    {
        error = path + " is not writable (" + errnoText (errno) + "); it is not replaced (nothing written)";
        return false;
    }
    target.exists = true;
    target.existing = st;
    return true;
}

std::unique_ptr<OutputFile> OutputFile::create (const OutputTarget& target, juce::String& error)
{
    const auto final = juce::File::getCurrentWorkingDirectory().getChildFile (target.path);
    auto pattern =
        final.getParentDirectory().getChildFile ("." + final.getFileName() + ".XXXXXX.partial").getFullPathName();
    std::string name = pattern.toStdString();
    // The 8 is the length of ".partial", which follows the six X's. mkostemps gives the file mode
    // 0600, hence the fchmod below: with a mask of 022 a new output gets 0644. fchown goes first
    // because changing the owner can clear the set-ID bits.
    const int fd = ::mkostemps (name.data(), 8, O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot write " + target.requested + ": " + errnoText (errno);
        return nullptr;
    }
    auto file = std::unique_ptr<OutputFile> (new OutputFile());
    file->target = target;
    file->tempPath = juce::String::fromUTF8 (name.c_str());
    file->fd = fd;
    file->out = std::make_unique<FdOutputStream> (fd);
    // The new file gets the permissions the replaced one had, or those of any new file.
    if (target.exists)
    {
        (void) ::fchown (fd, target.existing.st_uid, target.existing.st_gid);
        ::fchmod (fd, target.existing.st_mode & 07777);
    }
    else
        ::fchmod (fd, 0666 & ~creationMask.load());
    return file;
}

OutputFile::~OutputFile() { abandon(); }

juce::OutputStream& OutputFile::stream() { return *out; }

juce::String OutputFile::writeError()
{
    if (fd >= 0)
        out->flush();
    return out->error();
}

bool OutputFile::commit (juce::String& error)
{
    auto fail = [&] (const juce::String& why)
    {
        error = "cannot write " + target.requested + ": " + why;
        abandon();
        return false;
    };
    if (fd < 0)
        return fail ("the file was abandoned");
    out->flush();
    if (out->error().isNotEmpty())
        return fail (out->error());
    // The data goes to disk before the rename, so a crash cannot leave the target's name on
    // contents that were never stored.
    if (::fsync (fd) != 0)
        return fail (errnoText (errno));
    // close can still report a write error. fd is cleared before that check so that abandon,
    // called by fail, does not close a number that may already belong to another file.
    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0)
        return fail (errnoText (errno));

    // What was checked before the render must still hold.
    struct stat st = {};
    // A target that is still absent passes; one that has become a link or a folder does not.
    if (::lstat (target.path.toRawUTF8(), &st) == 0 && !S_ISREG (st.st_mode))
        return fail ("it became " + kindOf (st.st_mode) + " during the render");
    if (::rename (tempPath.toRawUTF8(), target.path.toRawUTF8()) != 0)
        return fail (errnoText (errno));
    // Tells the destructor's abandon that there is nothing left to remove.
    tempPath = {};
    return true;
}

// May run more than once, and after commit: fd and tempPath are reset as they are released, so a
// second call closes and unlinks nothing.
void OutputFile::abandon()
{
    out->discard();
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    if (tempPath.isNotEmpty())
    {
        ::unlink (tempPath.toRawUTF8());
        tempPath = {};
    }
}
} // namespace paxrender
