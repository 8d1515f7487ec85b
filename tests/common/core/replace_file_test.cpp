/*
 * Checks how ReplaceFile and the lookups beside it, FindReplaceTarget and InSystemFolder, treat
 * real files, links, pipes, folders and device nodes. Apart from the plain path table for system
 * folders, the tests share a fixture that gives each one a fresh temporary folder and removes it
 * afterwards. A test typically lays out files, calls Replace with the fixed text kNew, then reads
 * back content, type and mode bits and compares the folder's whole listing, so a leftover
 * temporary file fails it too. Parts that need root are skipped for other users.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirasoku_replace_XXXXXX").string();
        // mkdtemp fills in the X's inside the string itself, so pattern holds the real folder name
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }
    // The stream is a temporary, closed and flushed before chmod runs, so even a 0444 file gets
    // its content first. The chmod makes the mode exact whatever the umask is. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    static void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
        std::ofstream(path) << text;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected text
    // fails rather than throws.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Uses lstat, so a link reports itself and not the file it names. The result carries type bits
    // as well as permissions; callers mask with 07777 to compare the latter.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode;
    }
    bool Replace(const std::string& path) const { return ReplaceFile(path, kNew.data(), kNew.size()); }
    // The folder holds exactly these names: nothing left beside them.
    void ExpectOnly(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so both lists are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    const std::string kNew = "new content";
    fs::path dir;
};

TEST_F(ReplaceFileTest, WritesNewFilesAndReplacesRegularOnesKeepingTheirMode) {
    // The umask can only be read by setting it, so it is put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_TRUE(Replace(Path("new.bmp")));
    EXPECT_EQ(Read(Path("new.bmp")), kNew);
    // With a umask of 022, for instance, a new file is expected to have 0666 & ~022 = 0644.
    EXPECT_EQ(Mode(Path("new.bmp")) & 07777, 0666 & ~mask);

    // An existing file's mode must come through unfiltered by the umask: under 022, 0664 would
    // turn into 0644 if the file were simply created anew.
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(mode);
        Write(Path("old.bmp"), "old");
        ASSERT_EQ(chmod(Path("old.bmp").c_str(), mode), 0);
        ASSERT_TRUE(Replace(Path("old.bmp")));
        EXPECT_EQ(Read(Path("old.bmp")), kNew);
        EXPECT_TRUE(S_ISREG(Mode(Path("old.bmp"))));
        EXPECT_EQ(Mode(Path("old.bmp")) & 07777, mode);
    }

    // Through a link: the file it names is replaced, the link stays a link;
    // a link to nothing yet creates the file it names.
    Write(Path("target.bmp"), "old", 0640);
    // The link text is relative and is resolved against the link's own folder, not the working
    // directory of the test.
    ASSERT_EQ(symlink("target.bmp", Path("link.bmp").c_str()), 0);
    ASSERT_TRUE(Replace(Path("link.bmp")));
    EXPECT_TRUE(S_ISLNK(Mode(Path("link.bmp"))));
    EXPECT_EQ(Read(Path("target.bmp")), kNew);
    EXPECT_EQ(Mode(Path("target.bmp")) & 07777, 0640u);
    ASSERT_EQ(symlink("later.bmp", Path("dangling.bmp").c_str()), 0);
    ASSERT_TRUE(Replace(Path("dangling.bmp")));
    EXPECT_EQ(Read(Path("later.bmp")), kNew);
    ExpectOnly({"new.bmp", "old.bmp", "target.bmp", "link.bmp", "dangling.bmp", "later.bmp"});
}

TEST_F(ReplaceFileTest, RefusesWhatIsNotAWritableRegularFileAndLeavesItAlone) {
    Write(Path("readonly.bmp"), "old", 0444);  // refused even when run as root
    // Nothing reads from this pipe, so a plain blocking open for writing would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.bmp");
    ASSERT_EQ(symlink("readonly.bmp", Path("link-to-readonly.bmp").c_str()), 0);
    // This link names itself, so following it can never reach a file.
    ASSERT_EQ(symlink("loop.bmp", Path("loop.bmp").c_str()), 0);
    for (const char* name :
         {"readonly.bmp", "pipe.bmp", "folder.bmp", "link-to-readonly.bmp", "loop.bmp", "no/such/folder.bmp", ""}) {
        SCOPED_TRACE(name);
        // The empty name is passed as a truly empty string; Path("") would yield the test folder
        // with a trailing slash instead.
        EXPECT_FALSE(Replace(*name ? Path(name) : std::string()));
    }
    EXPECT_EQ(Read(Path("readonly.bmp")), "old");
    EXPECT_EQ(Mode(Path("readonly.bmp")) & 07777, 0444u);
    EXPECT_TRUE(S_ISFIFO(Mode(Path("pipe.bmp"))));
    EXPECT_TRUE(S_ISDIR(Mode(Path("folder.bmp"))));
    ExpectOnly({"readonly.bmp", "pipe.bmp", "folder.bmp", "link-to-readonly.bmp", "loop.bmp"});
}

TEST_F(ReplaceFileTest, NamesOfTheLongestLengthAreWrittenAndReplaced) {
    // 255 bytes, the system's limit for one name: 80 three-byte characters, 11 letters and ".png".
    std::string name;
    for (int i = 0; i < 80; ++i) name += "画";
    name += std::string(11, 'a') + ".png";
    ASSERT_EQ(name.size(), 255u);
    const std::string path = (dir / name).string();
    // The name already fills the limit, so a temporary file named by adding a suffix to it could
    // not be created.
    ASSERT_TRUE(Replace(path));
    EXPECT_EQ(Read(path), kNew);
    Write(path, "old", 0640);
    ASSERT_TRUE(Replace(path));
    EXPECT_EQ(Read(path), kNew);
    EXPECT_EQ(Mode(path) & 07777, 0640u);
    ExpectOnly({name});
}

TEST_F(ReplaceFileTest, AFolderWithoutWriteBitsKeepsItsFilesEvenForRoot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can write into a folder without write bits; for anyone else the system "
                        "refuses it itself";
    }
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    Write((locked / "old.bmp").string(), "old", 0644);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(symlink("locked/old.bmp", Path("link.bmp").c_str()), 0);
    // Covers replacing a file in the locked folder, creating one there, and reaching into it
    // through a link that lies in a writable folder.
    for (const fs::path& path : {locked / "old.bmp", locked / "new.bmp", dir / "link.bmp"}) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(Replace(path.string()));
    }
    EXPECT_EQ(Read((locked / "old.bmp").string()), "old");
    EXPECT_EQ(Mode(locked.string()) & 07777, 0555u);
    std::vector<std::string> inside;
    for (const auto& e : fs::directory_iterator(locked)) inside.push_back(e.path().filename().string());
    EXPECT_EQ(inside, std::vector<std::string>{"old.bmp"});
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
}

TEST_F(ReplaceFileTest, RefusesADeviceNodeAndALinkToOne) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    // The same device as /dev/null, made here so that nothing outside the
    // folder is at stake.
    ASSERT_EQ(mknod(Path("null.bmp").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(symlink("null.bmp", Path("link-to-null.bmp").c_str()), 0);
    EXPECT_FALSE(Replace(Path("null.bmp")));
    EXPECT_FALSE(Replace(Path("link-to-null.bmp")));
    // Renaming a finished file over the node would have left a regular file here.
    EXPECT_TRUE(S_ISCHR(Mode(Path("null.bmp"))));
    EXPECT_TRUE(S_ISLNK(Mode(Path("link-to-null.bmp"))));
    ExpectOnly({"null.bmp", "link-to-null.bmp"});
}

TEST(SystemFolders, TheSystemsOwnFoldersOutsideTheHomeFolder) {
    struct Case {
        const char* path;
        const char* home;
        bool system;
    };
    // Folder names are compared as whole path components, so "/library" does not match "/lib". The
    // home folder exempts what lies beneath it: with home "/var/home/u", its x.png is allowed
    // while the one under "/var/home/v" still counts as a system path.
    const Case cases[] = {
        {"/", "/home/u", true},
        {"/etc/passwd", "/home/u", true},
        {"/etc", "/home/u", true},
        {"/usr/local/share/x.png", "/home/u", true},
        {"/lib64/x", "/home/u", true},
        {"/libx32/x", "/home/u", true},
        {"/var/log/x", "/home/u", true},
        {"/boot/vmlinuz", "/home/u", true},
        {"/proc/1/x", "/home/u", true},
        {"/root/x.png", "/home/u", true},
        {"/root/x.png", "/root", false},              // root's own home
        {"/var/home/u/x.png", "/var/home/u", false},  // a home kept under /var
        {"/var/home/v/x.png", "/var/home/u", true},
        {"/home/u/x.png", "/home/u", false},
        {"/home/v/x.png", "/home/u", false},  // another user's: the owner decides
        {"/tmp/x.png", "/home/u", false},
        {"/library/x.png", "/home/u", false},  // only the names themselves
        {"/etcetera/x.png", "/home/u", false},
        {"/etc/x", "/", true},  // a home of "/" exempts nothing
        {"/etc/x", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(InSystemFolder(c.path, c.home), c.system) << c.path << " in " << c.home;
}

// A link is followed only to the user's own file outside the system's
// folders; what it leads to is told before anything is written.
TEST_F(ReplaceFileTest, ALinkToAnotherUsersFileOrIntoASystemFolderIsRefused) {
    Write(Path("own.bmp"), "old");
    ASSERT_EQ(symlink("own.bmp", Path("link.bmp").c_str()), 0);
    // The file does not exist, yet its folder is a system one, so the lookup must report both
    // facts independently.
    ASSERT_EQ(symlink("/proc/self/shot.bmp", Path("to-system.bmp").c_str()), 0);
    ReplaceTarget target;
    ASSERT_TRUE(FindReplaceTarget(Path("link.bmp"), target));
    EXPECT_TRUE(target.throughLink);
    EXPECT_TRUE(target.exists);
    EXPECT_FALSE(target.otherOwner);
    EXPECT_FALSE(target.systemFolder);
    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(fs::path(target.path), fs::canonical(Path("own.bmp")));
    // The same target object is used again, so this lookup must also clear the throughLink set by
    // the one before.
    ASSERT_TRUE(FindReplaceTarget(Path("own.bmp"), target));
    EXPECT_FALSE(target.throughLink);
    // The lookup succeeds even for a target that Replace refuses below: it reports what it found
    // and leaves the decision to the caller.
    ASSERT_TRUE(FindReplaceTarget(Path("to-system.bmp"), target));
    EXPECT_TRUE(target.throughLink);
    EXPECT_FALSE(target.exists);
    EXPECT_TRUE(target.systemFolder);
    EXPECT_FALSE(Replace(Path("to-system.bmp")));
    ASSERT_TRUE(Replace(Path("link.bmp")));
    EXPECT_EQ(Read(Path("own.bmp")), kNew);

    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Write(Path("theirs.bmp"), "theirs");
    ASSERT_EQ(chown(Path("theirs.bmp").c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink("theirs.bmp", Path("to-theirs.bmp").c_str()), 0);
    ASSERT_TRUE(FindReplaceTarget(Path("to-theirs.bmp"), target));
    EXPECT_TRUE(target.otherOwner);
    EXPECT_FALSE(target.systemFolder);
    EXPECT_FALSE(Replace(Path("to-theirs.bmp")));
    EXPECT_EQ(Read(Path("theirs.bmp")), "theirs");
    // Named itself, the file is replaced and stays its owner's.
    ASSERT_TRUE(Replace(Path("theirs.bmp")));
    EXPECT_EQ(Read(Path("theirs.bmp")), kNew);
    struct stat st {};
    ASSERT_EQ(stat(Path("theirs.bmp").c_str(), &st), 0);
    // A new file made by root and renamed into place would belong to root unless its owner were
    // set.
    EXPECT_EQ(st.st_uid, 65534u);
    ExpectOnly({"own.bmp", "link.bmp", "to-system.bmp", "theirs.bmp", "to-theirs.bmp"});
}

// A write that fails halfway (here past the file size the process may
// write) leaves the old file as it was and no new file beside it.
TEST_F(ReplaceFileTest, AWriteThatFailsHalfwayLeavesNothingBehind) {
    Write(Path("old.bmp"), "old");
    struct sigaction ignore {
    }, before{};
    // Going past the size limit raises SIGXFSZ, which by default ends the process; ignored, it
    // lets the write fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // kNew has 11 bytes, so 4 can be written before the failure. Only the soft limit is lowered,
    // which lets the saved value be restored without privileges.
    limit.rlim_cur = 4;  // fewer bytes than kNew
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Results are kept and checked after the limit is restored, since the limit applies to the
    // whole process, including any report file the test framework writes.
    const bool newFile = Replace(Path("new.bmp"));
    const bool oldFile = Replace(Path("old.bmp"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(newFile);
    EXPECT_FALSE(oldFile);
    EXPECT_EQ(Read(Path("old.bmp")), "old");
    ExpectOnly({"old.bmp"});
}

}  // namespace
